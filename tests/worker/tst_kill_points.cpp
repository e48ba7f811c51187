// The worker killed at every observable point of replacing a document: after each report record,
// and before and after each file operation. Whatever the point, the user's content must exist,
// complete, under the document's name or the backup name, and a later run must end with the
// slimmed document and nothing else in the folder.
#include "psd_builder.h"
#include "worker_test_files.h"

#include "psd/document.h"
#include "slim/process_file.h"
#include "documents/signature.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using worker_test::readAll;
using worker_test::writeAll;
using worker_test::entries;

std::vector<std::uint8_t> documentWithHistory() {
    fixtures::doc_spec desc;
    fixtures::xmp_spec xmp;
    xmp.ancestors = 300;
    xmp.history = 40;
    desc.xmp = fixtures::xmp_packet(xmp);
    fixtures::layer_spec layer;
    layer.name = "Layer";
    fixtures::layer_spec embeddedLayer;
    embeddedLayer.name = "Logo";
    embeddedLayer.kind = fixtures::layer_spec::kind::smart;
    embeddedLayer.smart_id = "uuid-logo";
    desc.layers = {embeddedLayer, layer};
    fixtures::doc_spec inner;
    inner.xmp = fixtures::xmp_packet(xmp);
    inner.layers = {layer};
    fixtures::linked_spec entry;
    entry.id = "uuid-logo";
    entry.data = fixtures::build_document(inner);
    desc.linked = {entry};
    desc.image_data_bytes = 3 << 20;  // enough for the copy to take several steps
    return fixtures::build_document(desc);
}

// Kills the process at the n-th observable point (counting from 0); counts the points otherwise.
struct killer {
    int target = -1;
    int seen = 0;
    void point() {
        if (seen++ == target) ::raise(SIGKILL);
    }
};

class killing_files : public slim::file_layer {
public:
    explicit killing_files(killer& k) : k_(k) {}
    void create_new(const std::string& p) override { k_.point(); file_layer::create_new(p); k_.point(); }
    void rename(const std::string& a, const std::string& b) override { k_.point(); file_layer::rename(a, b); k_.point(); }
    void remove(const std::string& p) override { k_.point(); file_layer::remove(p); k_.point(); }
    void copy_permissions(const std::string& a, const std::string& b) override {
        k_.point();
        file_layer::copy_permissions(a, b);
        k_.point();
    }
    void sync_folder(const std::string& f) override { k_.point(); file_layer::sync_folder(f); k_.point(); }
    void copy_owner_and_attributes(const std::string& a, const std::string& b) override {
        k_.point();
        file_layer::copy_owner_and_attributes(a, b);
        k_.point();
    }

    class output : public slim::output_file {
    public:
        output(killer& k, std::unique_ptr<slim::output_file> inner) : k_(k), inner_(std::move(inner)) {}
        void write(const std::uint8_t* d, std::size_t n) override { k_.point(); inner_->write(d, n); }
        bool copy_range(int fd, std::uint64_t off, std::uint64_t n) override {
            k_.point();
            return inner_->copy_range(fd, off, n);
        }
        void commit() override { k_.point(); inner_->commit(); k_.point(); }

    private:
        killer& k_;
        std::unique_ptr<slim::output_file> inner_;
    };
    std::unique_ptr<slim::output_file> open_output(const std::string& p) override {
        k_.point();
        return std::make_unique<output>(k_, file_layer::open_output(p));
    }

private:
    killer& k_;
};

enum class Outcome { killed, finished, failed };

// Runs process_file in a child process that kills itself at the given point.
Outcome runKilledAt(const QString& path, int target) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        killer k;
        k.target = target;
        killing_files files(k);
        try {
            slim::process_file(path.toStdString(), true, [&](const slim::record&) { k.point(); }, files);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return Outcome::killed;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Outcome::finished : Outcome::failed;
}

}  // namespace

class TestKillPoints : public QObject {
    Q_OBJECT

private slots:
    void contentSurvivesEveryKillPoint_data();
    void contentSurvivesEveryKillPoint();
};

void TestKillPoints::contentSurvivesEveryKillPoint_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("short name") << "Poster.psd";
    // 250 bytes: the temporary and backup names are shortened to fit the file system.
    QTest::newRow("250-byte name") << QString("海").repeated(82) + ".psd";
}

void TestKillPoints::contentSurvivesEveryKillPoint() {
    QFETCH(QString, name);
    const std::vector<std::uint8_t> original = documentWithHistory();
    const QByteArray originalBytes(reinterpret_cast<const char*>(original.data()), int(original.size()));

    // The slimmed form, from an undisturbed run.
    QTemporaryDir reference;
    writeAll(reference.filePath(name), original);
    slim::process_file(reference.filePath(name).toStdString(), true, {});
    const QByteArray slimmed = readAll(reference.filePath(name));
    QVERIFY(slimmed.size() < originalBytes.size());

    int tried = 0;
    int lost = 0;
    for (int target = 0;; ++target) {
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        const QString backup = QString::fromStdString(slim::backup_name_for(
            path.toStdString(), slim::file_layer::system().max_name_length(dir.path().toStdString())));
        writeAll(path, original);

        const Outcome outcome = runKilledAt(path, target);
        QVERIFY(outcome != Outcome::failed);
        if (outcome == Outcome::finished) break;
        ++tried;

        // The content exists, complete, under one of the two names.
        const bool atName = QFile::exists(path) && (readAll(path) == originalBytes || readAll(path) == slimmed);
        const bool atBackup = QFile::exists(backup) && readAll(backup) == originalBytes;
        if (!atName && !atBackup) {
            ++lost;
            qWarning() << "content lost at kill point" << target << entries(dir.path());
            continue;
        }

        // A later run recovers: the slimmed document, and nothing else left in the folder.
        try {
            slim::process_file(path.toStdString(), true, {});
        } catch (const std::exception& e) {
            QFAIL(qPrintable(QString("kill point %1: %2").arg(target).arg(e.what())));
        }
        QCOMPARE(readAll(path), slimmed);
        QCOMPARE(entries(dir.path()), QStringList{name});
    }
    qInfo("kill points tried: %d, documents lost: %d", tried, lost);
    QVERIFY(tried > 20);
    QCOMPARE(lost, 0);
}

QTEST_GUILESS_MAIN(TestKillPoints)
#include "tst_kill_points.moc"
