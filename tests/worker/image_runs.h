// What the image format tests share: writing a file with an old modification time, running
// process_file on it with the failure turned into its kind and reason, and a file layer that
// changes the written file behind the writer's back.
#pragma once

#include "slim/failure.h"
#include "slim/file_layer.h"
#include "slim/process_file.h"
#include "slim/scan_file.h"
#include "worker_test_files.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include <pugixml.hpp>

#include <cstring>
#include <exception>
#include <memory>
#include <optional>

namespace image_runs {

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
    f.close();
    // An old time, so that a rewrite within the same second would still show.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC), QFileDevice::FileModificationTime));
}

inline QDateTime modified(const QString& path) { return QFileInfo(path).fileTime(QFileDevice::FileModificationTime); }

// Whether a written packet reads as XML with the XMP root (x:xmpmeta, or rdf:RDF alone). A scan
// leaves a packet it cannot read alone, so "a second scan finds nothing" cannot tell a packet the
// run broke from one it cleaned; this can.
inline bool readsAsXmp(const QByteArray& packet) {
    pugi::xml_document document;
    if (!document.load_buffer(packet.constData(), std::size_t(packet.size()), pugi::parse_default)) return false;
    const char* root = document.document_element().name();
    return std::strcmp(root, "x:xmpmeta") == 0 || std::strcmp(root, "x:xapmeta") == 0 || std::strcmp(root, "rdf:RDF") == 0;
}

// Runs process_file and turns a failure into its kind and reason.
struct outcome {
    std::optional<slim::process_result> result;
    QString kind;
    QString reason;
};

inline outcome run(const QString& path, slim::file_layer& files = slim::file_layer::system(), bool deep = false) {
    outcome o;
    try {
        o.result = slim::process_file(path.toStdString(), deep, {}, files);
    } catch (...) {
        const slim::failure f = slim::describe_failure(std::current_exception());
        o.kind = QString::fromLatin1(f.kind_name());
        o.reason = QString::fromStdString(f.what());
    }
    return o;
}

// A file written to path and scanned (the scan must leave it as it was), then slimmed: what it
// held, what the scan found and how the run ended.
struct scanned_run {
    QByteArray before;
    slim::scan_result scan;
    outcome result;
};

inline scanned_run scanThenRun(const QString& path, const QByteArray& bytes, bool deep = false) {
    scanned_run r;
    r.before = bytes;
    writeFile(path, bytes);
    r.scan = slim::scan_file(path.toStdString(), deep);
    if (worker_test::readAll(path) != bytes) QTest::qFail("the scan changed the file", __FILE__, __LINE__);
    r.result = run(path, slim::file_layer::system(), deep);
    return r;
}

// The scan of a file, or why it failed: the reason a run gives for the same file.
struct scan_or_reason {
    std::optional<slim::scan_result> scan;
    QString reason;
};

inline scan_or_reason scanOrReason(const QString& path) {
    scan_or_reason s;
    try {
        s.scan = slim::scan_file(path.toStdString(), false);
    } catch (...) {
        s.reason = QString::fromStdString(slim::describe_failure(std::current_exception()).what());
    }
    return s;
}

// A file a run did not slim is as it was: the same bytes, time and folder. expected "unchanged":
// the run found nothing to remove, and so did the scan; otherwise the run failed with the kind
// expected and a reason holding `reason`, which the scan gave too.
inline void checkNotSlimmed(const QString& path, const QByteArray& bytes, const QDateTime& time, const outcome& o,
                            const scan_or_reason& s, const QString& expected, const QString& reason) {
    QCOMPARE(worker_test::readAll(path), bytes);
    QCOMPARE(modified(path), time);
    QCOMPARE(worker_test::entries(QFileInfo(path).absolutePath()), QStringList{QFileInfo(path).fileName()});
    if (expected == QLatin1String("unchanged")) {
        QVERIFY2(o.result, qPrintable(o.reason));
        QVERIFY(o.result->nothing_to_remove);
        QVERIFY(s.scan && !s.scan->removable());
        return;
    }
    QVERIFY(!o.result);
    QCOMPARE(o.kind, expected);
    QVERIFY2(o.reason.contains(reason), qPrintable(o.reason));
    QCOMPARE(s.reason, o.reason);  // the scan gives the run's reason
}

// A slimmed file is left alone by what comes next: the scan finds nothing, and a second run
// reports nothing to remove and leaves its bytes, time and folder as they were.
inline void checkSecondRunLeavesItAlone(const QString& path, bool deep = false) {
    const QByteArray after = worker_test::readAll(path);
    const slim::scan_result again = slim::scan_file(path.toStdString(), deep);
    QVERIFY(!again.removable());
    QCOMPARE(again.bytes_removable, std::int64_t(0));
    writeFile(path, after);  // an old modification time again
    const QDateTime time = modified(path);
    const outcome second = run(path, slim::file_layer::system(), deep);
    QVERIFY2(second.result, qPrintable(second.reason));
    QVERIFY(second.result->nothing_to_remove);
    QCOMPARE(worker_test::readAll(path), after);
    QCOMPARE(modified(path), time);
    QCOMPARE(worker_test::entries(QFileInfo(path).absolutePath()), QStringList{QFileInfo(path).fileName()});
}

// Makes a written file differ from what the writer wrote: the first occurrence of `from` becomes
// `to` (of the same length) when the file is committed.
class tampering_files : public slim::file_layer {
public:
    QByteArray from;
    QByteArray to;

    class buffered : public slim::output_file {
    public:
        buffered(tampering_files& owner, std::unique_ptr<slim::output_file> inner) : owner_(owner), inner_(std::move(inner)) {}
        void write(const std::uint8_t* data, std::size_t size) override {
            bytes_.append(reinterpret_cast<const char*>(data), qsizetype(size));
        }
        void commit() override {
            const qsizetype at = bytes_.indexOf(owner_.from);
            if (at >= 0) bytes_.replace(at, owner_.to.size(), owner_.to);
            inner_->write(reinterpret_cast<const std::uint8_t*>(bytes_.constData()), std::size_t(bytes_.size()));
            inner_->commit();
        }

    private:
        tampering_files& owner_;
        std::unique_ptr<slim::output_file> inner_;
        QByteArray bytes_;
    };

    std::unique_ptr<slim::output_file> open_output(const std::string& path) override {
        return std::make_unique<buffered>(*this, file_layer::open_output(path));
    }
};

// A run whose written file has its first `from` turned into `to` behind the writer's back fails
// its verification and leaves the file (named name in a folder of its own) as it was.
inline void checkChangedByteCaught(const QString& name, const QByteArray& bytes, const QByteArray& from,
                                   const QByteArray& to, bool deep = false) {
    QTemporaryDir dir;
    const QString path = dir.path() + '/' + name;
    writeFile(path, bytes);
    tampering_files files;
    files.from = from;
    files.to = to;
    const outcome o = run(path, files, deep);
    QVERIFY(!o.result);
    QCOMPARE(o.kind, QStringLiteral("VerifyError"));
    QCOMPARE(worker_test::readAll(path), bytes);
    QCOMPARE(worker_test::entries(dir.path()), QStringList{name});
}

}  // namespace image_runs
