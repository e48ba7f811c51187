// The worker's command line for people and scripts: which documents a run takes, its exit
// codes, its JSON records and its refusals, and its texts for people.
#include "FolivraVersion.h"
#include "image_fixtures.h"
#include "psd_builder.h"
#include "worker_test_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <csignal>
#endif

namespace {

struct Run {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
};

// The worker, made absolute before any test changes the working folder (on Windows a path from
// the root means the working folder's drive).
const QString& workerProgram() {
    static const QString program = QFileInfo(QStringLiteral(TAMSLEY_PATH)).absoluteFilePath();
    return program;
}

Run runWorker(const QStringList& args, const QString& language = QStringLiteral("C"),
              const QString& childProgram = QString()) {
    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The program a parallel run slims its documents in, when not the worker itself.
    if (!childProgram.isEmpty()) environment.insert(QStringLiteral("FOLIVRA_TAMSLEY_CHILD"), childProgram);
    environment.remove(QStringLiteral("LC_ALL"));
    environment.remove(QStringLiteral("LC_MESSAGES"));
    environment.insert(QStringLiteral("LANG"), language);
    p.setProcessEnvironment(environment);
    p.start(workerProgram(), args);
    Run r;
    if (!p.waitForFinished(120000)) {
        r.err = p.errorString().toUtf8();
        return r;
    }
    r.exitCode = p.exitCode();
    r.status = p.exitStatus();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The objects of a --json run's output, one a line. A line that is not one (a run that crashed
// half-way through a line, or wrote anything else on standard output) fails the test at once:
// an empty list would let the comparisons after it pass for want of records.
QList<QJsonObject> jsonLines(const QByteArray& out) {
    QList<QJsonObject> objects;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty()) continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            QTest::qFail(qPrintable(QStringLiteral("not a JSON object: ") + QString::fromUtf8(line.left(200))), __FILE__,
                         __LINE__);
            return {};
        }
        objects << document.object();
    }
    return objects;
}

// Every file under a folder with what tells an untouched one from a rewritten one: its bytes,
// and the file itself, its size and its modification time (see worker_test::fileIdentity).
QHash<QString, QString> identities(const QString& root) {
    QHash<QString, QString> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QFileInfo(it.next()).canonicalFilePath();
        out.insert(path, worker_test::fileIdentity(path) + ' ' +
                             QString::fromLatin1(QCryptographicHash::hash(worker_test::readAll(path), QCryptographicHash::Sha256).toHex()));
    }
    return out;
}

void makeDocument(const QString& path, int ancestors = 20, int version = 1, std::uint64_t imageBytes = 0) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    fixtures::doc_spec desc;
    desc.version = version;
    desc.image_data_bytes = imageBytes;
    if (ancestors > 0) {
        fixtures::xmp_spec xmp;
        xmp.ancestors = ancestors;
        desc.xmp = fixtures::xmp_packet(xmp);
    }
    desc.layers = {fixtures::pixel("Layer 1")};
    // The builder opens files by narrow name, in the ANSI code page on Windows: it writes under
    // a plain name, which then takes the document's.
    const QString plain = QFileInfo(path).absolutePath() + QStringLiteral("/fixture-being-written");
    fixtures::write_document(desc, plain.toStdString());
    QFile::rename(plain, path);
}

void writeText(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Builds a folder from a list of entries: "name.psd" a document with ancestors, "name.psd=clean"
// one without XMP, "name.psb=psb" a large-format one, "name=png", "name=jpeg" and "name=tiff" a PNG,
// a JPEG and a TIFF with ancestors, "name=png-clean" a PNG without XMP, "name=png-A-H" a PNG with A
// ancestors and H history entries, "name=text" any other file,
// "name->target" a symbolic link, "name=read-only" a read-only document.
bool build(const QString& root, const QStringList& entries) {
    for (const QString& entry : entries) {
        if (entry.contains(QLatin1String("->"))) {
            const QStringList parts = entry.split(QLatin1String("->"));
            if (!QFile::link(parts[1], root + '/' + parts[0])) return false;
            continue;
        }
        const QString name = entry.section('=', 0, 0);
        const QString what = entry.section('=', 1);
        const QString path = root + '/' + name;
        if (what == QLatin1String("text")) {
            writeText(path, "not a document");
        } else if (what == QLatin1String("png") || what == QLatin1String("png-clean")) {
            writeText(path, image_fixtures::pngFile(what == QLatin1String("png")
                                                        ? image_fixtures::pngXmpChunk(image_fixtures::xmpPacket(20, 0))
                                                        : QByteArray()));
        } else if (what.startsWith(QLatin1String("png-")) && what != QLatin1String("png-clean")) {
            // "png-A-H": a PNG whose packet holds A ancestors and H history entries.
            writeText(path, image_fixtures::pngFile(image_fixtures::pngXmpChunk(
                                image_fixtures::xmpPacket(what.section('-', 1, 1).toInt(), what.section('-', 2, 2).toInt()))));
        } else if (what == QLatin1String("jpeg")) {
            writeText(path, image_fixtures::jpegFile(image_fixtures::jpegMainXmp(image_fixtures::xmpPacket(20, 0))));
        } else if (what == QLatin1String("tiff")) {
            image_fixtures::tiffShape shape;
            shape.packet = image_fixtures::xmpPacket(20, 0);
            writeText(path, image_fixtures::tiffFile(shape));
        } else {
            makeDocument(path, what == QLatin1String("clean") ? 0 : 20, what == QLatin1String("psb") ? 2 : 1);
            if (what == QLatin1String("read-only")) QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup);
        }
    }
    return true;
}

}  // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void slimRuns_data();
    void slimRuns();
    void documentOnlyUnderItsBackupName_data();
    void documentOnlyUnderItsBackupName();
    void scanRuns_data();
    void scanRuns();
    void usageErrors_data();
    void usageErrors();
    void helpAndVersion();
    void linesForPeople_data();
    void linesForPeople();
    void scanLinesCountInTheLanguage_data();
    void scanLinesCountInTheLanguage();
    void keepDates_data();
    void keepDates();
    void interruptStopsAfterTheCurrentDocument();
    void workerProcessEndsEarly_data();
    void workerProcessEndsEarly();
    void workerProcessStoppedByCtrlC();
};

void TestCommandLine::initTestCase() { QVERIFY(QFileInfo(workerProgram()).isFile()); }

void TestCommandLine::slimRuns_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("args");     // "@" stands for the test's folder
    QTest::addColumn<QStringList>("records");  // "path|status|error kind", paths relative to "@"
    QTest::addColumn<int>("exitCode");

    QTest::newRow("one document") << QStringList{"a.psd"} << QStringList{"@/a.psd"} << QStringList{"a.psd|done|"} << 0;
    QTest::newRow("nothing to remove") << QStringList{"a.psd=clean"} << QStringList{"@/a.psd"}
                                       << QStringList{"a.psd|unchanged|"} << 0;
    QTest::newRow("folder: any case, subfolders, by name; own, hidden and other files left alone")
        << QStringList{"d/b.psd",       "d/A.PSD",        "d/sub/c.Psb=psb",           "d/.hidden.psd",
                       "d/notes=text",  "d/x.txt=text",   "d/gone.psd.psdslim_backup=text", "d/.gone.psdslim_abcd1234.psd",
                       "d/.git/e.psd",  "d/x.psd.psdslim_backup=text"}
        << QStringList{"@/d"} << QStringList{"d/A.PSD|done|", "d/b.psd|done|", "d/sub/c.Psb|done|"} << 0;
    QTest::newRow("folder: PNG, JPEG and TIFF by name in any case, each read as its first bytes say")
        << QStringList{"d/a.png=png", "d/B.JPG=jpeg", "d/c.Jpeg=jpeg", "d/swapped.png=jpeg", "d/n.png=png-clean",
                       "d/x.gif=text", "d/.h.png=png", "d/t.tif=tiff", "d/U.TIFF=tiff", "d/v.Tif=jpeg"}
        << QStringList{"@/d"}
        << QStringList{"d/B.JPG|done|", "d/U.TIFF|done|", "d/a.png|done|", "d/c.Jpeg|done|", "d/n.png|unchanged|",
                       "d/swapped.png|done|", "d/t.tif|done|", "d/v.Tif|done|"}
        << 0;
    QTest::newRow("the same document twice, and through a folder") << QStringList{"d/a.psd"}
                                                                  << QStringList{"@/d/a.psd", "@/d", "@/d/./a.psd"}
                                                                  << QStringList{"d/a.psd|done|"} << 0;
    QTest::newRow("links out of the folder are not followed")
        << QStringList{"d/in.psd", "out/o.psd", "out/sub/p.psd", "d/o.psd->../out/o.psd", "d/sub->../out/sub"}
        << QStringList{"@/d"} << QStringList{"d/in.psd|done|"} << 0;
    QTest::newRow("a link inside the folder gives its document once")
        << QStringList{"d/a.psd", "d/z.psd->a.psd"} << QStringList{"@/d"} << QStringList{"d/a.psd|done|"} << 0;
    QTest::newRow("a document named through a link") << QStringList{"out/o.psd", "l.psd->out/o.psd"}
                                                     << QStringList{"@/l.psd"} << QStringList{"l.psd|done|"} << 0;
    QTest::newRow("missing path refused, the others slimmed")
        << QStringList{"a.psd"} << QStringList{"@/missing.psd", "@/a.psd"}
        << QStringList{"missing.psd|failed|NotFound", "a.psd|done|"} << 1;
    QTest::newRow("folder without a document") << QStringList{"d/notes.txt=text", "d/.h.psd"} << QStringList{"@/d"}
                                               << QStringList{"d|failed|NoDocuments"} << 1;
    QTest::newRow("not a document") << QStringList{"a.txt=text"} << QStringList{"@/a.txt"}
                                    << QStringList{"a.txt|failed|NotADocument"} << 1;
    QTest::newRow("own backup named directly") << QStringList{"a.psd.psdslim_backup=text"}
                                               << QStringList{"@/a.psd.psdslim_backup"}
                                               << QStringList{"a.psd.psdslim_backup|failed|NotADocument"} << 1;
    QTest::newRow("read-only document") << QStringList{"r.psd=read-only", "w.psd"} << QStringList{"@/r.psd", "@/w.psd"}
                                        << QStringList{"r.psd|failed|PermissionError", "w.psd|done|"} << 1;
    QTest::newRow("options after paths, --jobs accepted")
        << QStringList{"a.psd"} << QStringList{"@/a.psd", "--jobs", "2", "--deep"} << QStringList{"a.psd|done|"} << 0;
    QTest::newRow("two at a time: records in the order of the documents")
        << QStringList{"d/a.psd", "d/b.psd=clean", "d/c.psd=read-only", "d/d.psd", "d/e.psd=psb", "d/f.psd"}
        << QStringList{"--jobs", "2", "@/d"}
        << QStringList{"d/a.psd|done|", "d/b.psd|unchanged|", "d/c.psd|failed|PermissionError", "d/d.psd|done|",
                       "d/e.psd|done|", "d/f.psd|done|"}
        << 1;
    QTest::newRow("a path after -- that looks like an option")
        << QStringList{"--x.psd"} << QStringList{"--jobs=1", "--", "--x.psd"} << QStringList{"--x.psd|done|"} << 0;
}

void TestCommandLine::slimRuns() {
    QFETCH(QStringList, entries);
    QFETCH(QStringList, args);
    QFETCH(QStringList, records);
    QFETCH(int, exitCode);

#ifdef Q_OS_WIN
    // QFile::link makes a shell shortcut there, which the file system does not follow; and a
    // read-only document is one with the read-only attribute, a failure of its own kind.
    if (entries.join(' ').contains(QLatin1String("->"))) QSKIP("needs symbolic links");
    records.replaceInStrings(QStringLiteral("|PermissionError"), QStringLiteral("|ReadOnly"));
#endif
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    QVERIFY(build(root, entries));
    // Files that are no document of the run keep their bytes.
    QStringList untouched;
    for (const QString& entry : entries) {
        const QString name = entry.section('=', 0, 0).section(QLatin1String("->"), 0, 0);
        const bool expected = std::any_of(records.begin(), records.end(), [&](const QString& r) {
            return !r.contains(QLatin1String("|failed|")) && QFileInfo(root + '/' + r.section('|', 0, 0)).canonicalFilePath() ==
                                                               QFileInfo(root + '/' + name).canonicalFilePath();
        });
        if (!expected && QFileInfo(root + '/' + name).isFile()) untouched << root + '/' + name;
    }
    QList<QByteArray> before;
    for (const QString& path : untouched) before << worker_test::readAll(path);
    const QHash<QString, QString> identitiesBefore = identities(root);

    QStringList arguments{"slim", "--json"};
    for (const QString& a : args) arguments << QString(a).replace(QLatin1Char('@'), root);
    // "--x.psd" is relative: the worker runs in the test's folder for it (and the folder is left
    // again, which Windows needs to remove it).
    const QString workingDirectory = QDir::currentPath();
    QDir::setCurrent(root);
    const Run r = runWorker(arguments);
    QDir::setCurrent(workingDirectory);
    QVERIFY2(r.status == QProcess::NormalExit, r.err.constData());
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.isEmpty(), r.err.constData());

    const QList<QJsonObject> lines = jsonLines(r.out);
    QVERIFY2(!lines.isEmpty(), r.out.constData());
    QStringList got;
    int done = 0, unchanged = 0, failed = 0;
    qint64 saved = 0;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QJsonObject& o = lines[i];
        // Paths come in the system's own separators.
        QString path = QDir::fromNativeSeparators(o.value("path").toString());
        if (path.startsWith(root + '/')) path = path.mid(root.size() + 1);
        const QString status = o.value("status").toString();
        got << path + '|' + status + '|' + o.value("error").toObject().value("kind").toString();
        if (status == QLatin1String("failed")) {
            ++failed;
            QVERIFY(!o.value("error").toObject().value("message").toString().isEmpty());
            continue;
        }
        (status == QLatin1String("done") ? done : unchanged) += 1;
        const QString absolute = QDir(root).absoluteFilePath(o.value("path").toString());
        // A document with nothing to remove is left as it was: the same file, bytes and time.
        const QString canonical = QFileInfo(absolute).canonicalFilePath();
        if (status == QLatin1String("unchanged")) QCOMPARE(identities(root).value(canonical), identitiesBefore.value(canonical));
        else QVERIFY(identities(root).value(canonical) != identitiesBefore.value(canonical));
        const qint64 after = o.value("bytesAfter").toInteger(-1);
        QCOMPARE(after, QFileInfo(absolute).size());
        QCOMPARE(o.value("bytesBefore").toInteger() - after, o.value("bytesSaved").toInteger());
        saved += o.value("bytesSaved").toInteger();
        QVERIFY(!worker_test::readAll(absolute).contains("DocumentAncestors"));
    }
    QCOMPARE(got, records);
    const QJsonObject summary = lines.last().value("summary").toObject();
    QCOMPARE(summary.value("done").toInt(-1), done);
    QCOMPARE(summary.value("unchanged").toInt(-1), unchanged);
    QCOMPARE(summary.value("failed").toInt(-1), failed);
    QCOMPARE(summary.value("bytesSaved").toInteger(), saved);
    QCOMPARE(summary.value("interrupted").toBool(true), false);

    for (qsizetype i = 0; i < untouched.size(); ++i) QCOMPARE(worker_test::readAll(untouched[i]), before[i]);
    // Nothing of the program's own is left behind.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        QVERIFY2(!name.contains(QLatin1String(".psdslim_")) || entries.join(' ').contains(name), qPrintable(name));
    }
}

// A run cut off between its two renames (a power cut) leaves a document under its backup name
// only. The next run, given the document or its folder, puts it back under its name and slims it.
void TestCommandLine::documentOnlyUnderItsBackupName_data() {
    QTest::addColumn<QString>("document");  // where the document belongs, relative to the folder
    QTest::addColumn<QString>("arg");       // "@" stands for the test's folder
    QTest::newRow("named directly") << "a.psd" << "@/a.psd";
    QTest::newRow("found in its folder") << "d/a.psd" << "@/d";
    QTest::newRow("found in a subfolder") << "d/sub/A.PSB" << "@";
}

void TestCommandLine::documentOnlyUnderItsBackupName() {
    QFETCH(QString, document);
    QFETCH(QString, arg);
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString path = root + '/' + document;
    QDir().mkpath(QFileInfo(path).absolutePath());
    makeDocument(path + ".psdslim_backup");
    const Run r = runWorker({"slim", "--json", QString(arg).replace(QLatin1Char('@'), root)});
    QCOMPARE(r.exitCode, 0);
    const QList<QJsonObject> lines = jsonLines(r.out);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].value("status").toString(), QStringLiteral("done"));
    QCOMPARE(QFileInfo(lines[0].value("path").toString()).canonicalFilePath(), path);
    const QByteArray slimmed = worker_test::readAll(path);
    QVERIFY(slimmed.startsWith("8BPS"));
    QVERIFY(!slimmed.contains("DocumentAncestors"));
    QVERIFY(!QFileInfo::exists(path + ".psdslim_backup"));
}

void TestCommandLine::scanRuns_data() {
    QTest::addColumn<QStringList>("entries");  // as for slimRuns
    QTest::addColumn<QStringList>("args");     // "@" stands for the test's folder
    QTest::addColumn<QStringList>("records");  // "path|status|ancestors|error kind", paths relative to "@"
    QTest::addColumn<int>("exitCode");

    QTest::newRow("one document") << QStringList{"a.psd"} << QStringList{"@/a.psd"}
                                  << QStringList{"a.psd|removable|20|"} << 0;
    QTest::newRow("nothing to remove") << QStringList{"a.psd=clean"} << QStringList{"@/a.psd"}
                                       << QStringList{"a.psd|clean|0|"} << 0;
    QTest::newRow("folder, deep, large format")
        << QStringList{"d/b.psd=clean", "d/a.psd", "d/sub/c.psb=psb", "d/x.txt=text"} << QStringList{"--deep", "@/d"}
        << QStringList{"d/a.psd|removable|20|", "d/b.psd|clean|0|", "d/sub/c.psb|removable|20|"} << 0;
    QTest::newRow("PNG and JPEG in a folder")
        << QStringList{"d/a.png=png", "d/b.jpg=jpeg", "d/t.jpeg=text"} << QStringList{"@/d"}
        << QStringList{"d/a.png|removable|20|", "d/b.jpg|removable|20|", "d/t.jpeg|failed||FormatError"} << 1;
    QTest::newRow("damaged document: the run's reason, the others scanned")
        << QStringList{"bad.psd=text", "a.psd"} << QStringList{"@/bad.psd", "@/a.psd"}
        << QStringList{"bad.psd|failed||FormatError", "a.psd|removable|20|"} << 1;
    QTest::newRow("missing path refused") << QStringList{"a.psd"} << QStringList{"@/missing.psd", "@/a.psd"}
                                          << QStringList{"missing.psd|failed||NotFound", "a.psd|removable|20|"} << 1;
    // A scan replaces nothing, so a read-only document is scanned like any other.
    QTest::newRow("read-only document") << QStringList{"r.psd=read-only"} << QStringList{"@/r.psd"}
                                        << QStringList{"r.psd|removable|20|"} << 0;
}

// The scan writes nothing, and its figure is what slim then saves, document by document.
void TestCommandLine::scanRuns() {
    QFETCH(QStringList, entries);
    QFETCH(QStringList, args);
    QFETCH(QStringList, records);
    QFETCH(int, exitCode);
#ifdef Q_OS_WIN
    if (entries.join(' ').contains(QLatin1String("read-only"))) QSKIP("read-only is an attribute there");
#endif
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    QVERIFY(build(root, entries));
    const auto snapshot = [&root] {
        QStringList files;
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files << path + ' ' + QFileInfo(path).lastModified().toString(Qt::ISODateWithMs) + ' ' +
                         QString::fromLatin1(worker_test::readAll(path).toBase64());
        }
        files.sort();
        return files;
    };
    const QStringList before = snapshot();
    QStringList arguments{"scan", "--json"};
    for (const QString& a : args) arguments << QString(a).replace(QLatin1Char('@'), root);
    const Run r = runWorker(arguments);
    QVERIFY2(r.status == QProcess::NormalExit, r.err.constData());
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    QCOMPARE(snapshot(), before);

    const QList<QJsonObject> lines = jsonLines(r.out);
    QVERIFY2(!lines.isEmpty(), r.out.constData());
    QStringList got;
    QHash<QString, qint64> removable;
    int counts[3] = {0, 0, 0};  // removable, clean, failed
    qint64 total = 0;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QJsonObject& o = lines[i];
        QString path = QDir::fromNativeSeparators(o.value("path").toString());
        if (path.startsWith(root + '/')) path = path.mid(root.size() + 1);
        const QString status = o.value("status").toString();
        const QString ancestors = o.value("ancestors").isNull() ? QString() : QString::number(o.value("ancestors").toInt());
        got << path + '|' + status + '|' + ancestors + '|' + o.value("error").toObject().value("kind").toString();
        counts[status == "removable" ? 0 : status == "clean" ? 1 : 2] += 1;
        if (status == QLatin1String("failed")) continue;
        QVERIFY(o.contains("historyEntries") && o.contains("embedded"));
        QCOMPARE(o.value("bytesRemovable").toInteger() > 0, status == QLatin1String("removable"));
        removable.insert(path, o.value("bytesRemovable").toInteger());
        total += o.value("bytesRemovable").toInteger();
    }
    QCOMPARE(got, records);
    const QJsonObject summary = lines.last().value("summary").toObject();
    QCOMPARE(summary.value("removable").toInt(-1), counts[0]);
    QCOMPARE(summary.value("clean").toInt(-1), counts[1]);
    QCOMPARE(summary.value("failed").toInt(-1), counts[2]);
    QCOMPARE(summary.value("bytesRemovable").toInteger(-1), total);

    if (entries.join(' ').contains(QLatin1String("read-only"))) return;
    // Slimming the same paths saves what the scan said, document by document; the documents the
    // scan found clean are left as they were.
    const QHash<QString, QString> identitiesBefore = identities(root);
    arguments[0] = QStringLiteral("slim");
    const Run slim = runWorker(arguments);
    QVERIFY2(slim.status == QProcess::NormalExit, slim.err.constData());
    QCOMPARE(slim.exitCode, exitCode);  // the same documents fail, for the same reasons
    const QList<QJsonObject> slimmed = jsonLines(slim.out);
    QVERIFY2(!slimmed.isEmpty(), slim.out.constData());
    QSet<QString> recorded;
    for (qsizetype i = 0; i + 1 < slimmed.size(); ++i) {
        const QJsonObject& o = slimmed[i];
        QString path = QDir::fromNativeSeparators(o.value("path").toString());
        if (path.startsWith(root + '/')) path = path.mid(root.size() + 1);
        if (!removable.contains(path)) {
            QCOMPARE(o.value("status").toString(), QStringLiteral("failed"));
            continue;
        }
        QVERIFY2(!recorded.contains(path), qPrintable(path));
        recorded.insert(path);
        QCOMPARE(o.value("bytesSaved").toInteger(), removable.value(path));
        QCOMPARE(o.value("status").toString(), QString(removable.value(path) > 0 ? "done" : "unchanged"));
        const QString canonical = QFileInfo(root + '/' + path).canonicalFilePath();
        if (removable.value(path) == 0) QCOMPARE(identities(root).value(canonical), identitiesBefore.value(canonical));
    }
    QCOMPARE(recorded.size(), removable.size());
    QVERIFY(slimmed.last().contains("summary"));
}

void TestCommandLine::usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("unknown command") << QStringList{"shrink", "@/a.psd"};
    QTest::newRow("slim without a path") << QStringList{"slim", "--deep"};
    QTest::newRow("unknown option") << QStringList{"slim", "--fast", "@/a.psd"};
    QTest::newRow("scan writes nothing: no time to keep") << QStringList{"scan", "--keep-dates", "@/a.psd"};
    QTest::newRow("--jobs without a value") << QStringList{"slim", "@/a.psd", "--jobs"};
    QTest::newRow("--jobs 0") << QStringList{"slim", "--jobs", "0", "@/a.psd"};
    QTest::newRow("--jobs 65") << QStringList{"slim", "--jobs=65", "@/a.psd"};
    QTest::newRow("--jobs not a number") << QStringList{"slim", "-j", "2x", "@/a.psd"};
    QTest::newRow("--job with a command") << QStringList{"--job", "x.json", "slim"};
    QTest::newRow("--version with more") << QStringList{"--version", "slim"};
    QTest::newRow("scan without a path") << QStringList{"scan", "--deep", "--json"};
    QTest::newRow("scan does not take --jobs") << QStringList{"scan", "--jobs", "2", "@/a.psd"};
    QTest::newRow("documents on standard input and as arguments")
        << QStringList{"slim", "--paths-from-stdin", "@/a.psd"};
    QTest::newRow("scan does not read documents from standard input")
        << QStringList{"scan", "--paths-from-stdin"};
}

void TestCommandLine::usageErrors() {
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    const QString document = dir.filePath("a.psd");
    makeDocument(document);
    const QByteArray before = worker_test::readAll(document);
    for (QString& a : args) a.replace(QLatin1Char('@'), dir.path());

    const Run r = runWorker(args);
    QCOMPARE(r.status, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY(!r.err.isEmpty());
    QCOMPARE(worker_test::readAll(document), before);
}

void TestCommandLine::helpAndVersion() {
    const Run help = runWorker({"--help"});
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.startsWith("usage: Tamsley slim"));
    for (const char* word : {"--deep", "--keep-dates", "--jobs", "--json", "--job FILE", "Exit status"})
        QVERIFY2(help.out.contains(word), word);
    QCOMPARE(runWorker({"slim", "--help"}).out, help.out);

    const Run version = runWorker({"--version"});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QByteArray("Tamsley " FOLIVRA_VERSION "\n"));
}

void TestCommandLine::linesForPeople_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("done");     // the start of a slimmed document's line
    QTest::addColumn<QString>("failed");   // the start of a read-only document's line ...
    QTest::addColumn<QString>("reason");   // ... and its reason, in the language
    QTest::addColumn<QString>("summary");  // a piece of the summary line

    QTest::newRow("English") << "en_GB.UTF-8" << "done " << "failed " << "The document is read-only" << "1 slimmed";
    QTest::newRow("C") << "C" << "done " << "failed " << "The document is read-only" << "1 slimmed";
    QTest::newRow("other language: English") << "fr_FR.UTF-8" << "done " << "failed " << "The document is read-only"
                                             << "1 slimmed";
    QTest::newRow("Simplified Chinese") << "zh_CN.UTF-8" << "已完成 " << "失败 " << "文档为只读" << "已瘦身 1 个";
    QTest::newRow("Traditional Chinese") << "zh_TW.UTF-8" << "已完成 " << "失敗 " << "文件為唯讀" << "已瘦身 1 個";
    QTest::newRow("Hong Kong: Traditional") << "zh_HK" << "已完成 " << "失敗 " << "文件為唯讀" << "已瘦身 1 個";
    QTest::newRow("Japanese") << "ja_JP.UTF-8" << "完了 " << "失敗 " << "ドキュメントは読み取り専用" << "スリム化 1 件";
    QTest::newRow("Korean") << "ko_KR.UTF-8" << "완료 " << "실패 " << "문서가 읽기 전용" << "줄임 1개";
}

void TestCommandLine::linesForPeople() {
    QFETCH(QString, language);
    QFETCH(QString, done);
    QFETCH(QString, failed);
    QFETCH(QString, reason);
    QFETCH(QString, summary);
#ifdef Q_OS_WIN
    // The language is the user's display language there, not LANG; and a read-only document has
    // the read-only attribute, with a reason and kind of its own.
    if (!done.startsWith(QLatin1String("done"))) QSKIP("the language comes from the system's settings");
    reason = QStringLiteral("read-only attribute");
#endif

    QTemporaryDir dir;
    QVERIFY(build(dir.path(), {"图层 a.psd", "r.psd=read-only"}));
    const Run r = runWorker({"slim", dir.filePath("图层 a.psd"), dir.filePath("r.psd")}, language);
    QCOMPARE(r.exitCode, 1);
    // Standard error is no terminal here: no progress bar.
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    const QStringList lines = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].startsWith(done) && lines[0].contains(QDir::toNativeSeparators(dir.filePath("图层 a.psd"))),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(failed) && lines[1].contains(reason), qPrintable(lines[1]));
    QVERIFY2(lines[2].contains(summary), qPrintable(lines[2]));
}

// Ctrl+C (SIGINT) while a run goes on: the document being slimmed is finished, no further one is
// started, nothing of the program's own is left in the folder, and the summary says so.
void TestCommandLine::scanLinesCountInTheLanguage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("ancestors");
    QTest::addColumn<int>("history");
    QTest::addColumn<QString>("counts");  // what the line says of them, between the size and its end

    QTest::newRow("English, one of each") << "en_GB.UTF-8" << 1 << 1 << "1 ancestor, 1 history entry, 0 embedded documents";
    QTest::newRow("English, several") << "C" << 2 << 3 << "2 ancestors, 3 history entries, 0 embedded documents";
    QTest::newRow("English, one and none") << "C" << 1 << 0 << "1 ancestor, 0 history entries, 0 embedded documents";
    QTest::newRow("English, many and one") << "C" << 20 << 1 << "20 ancestors, 1 history entry, 0 embedded documents";
    // Measure words, one form for every number.
    QTest::newRow("Simplified Chinese") << "zh_CN.UTF-8" << 1 << 3 << "祖先 1 个，历史记录 3 条，嵌入文档 0 个";
    QTest::newRow("Traditional Chinese") << "zh_TW.UTF-8" << 1 << 3 << "祖先 1 個，歷程記錄 3 筆，內嵌文件 0 個";
    QTest::newRow("Japanese") << "ja_JP.UTF-8" << 1 << 3 << "祖先 1 件、履歴 3 件、埋め込みドキュメント 0 個";
    QTest::newRow("Korean") << "ko_KR.UTF-8" << 1 << 3 << "상위 문서 1개, 기록 3개, 포함된 문서 0개";
}

void TestCommandLine::scanLinesCountInTheLanguage() {
    QFETCH(QString, language);
    QFETCH(int, ancestors);
    QFETCH(int, history);
    QFETCH(QString, counts);
#ifdef Q_OS_WIN
    if (!counts.contains(QLatin1String("ancestor"))) QSKIP("the language comes from the system's settings");
#endif
    QTemporaryDir dir;
    QVERIFY(build(dir.path(), {QStringLiteral("a.png=png-%1-%2").arg(ancestors).arg(history)}));
    const Run r = runWorker({"scan", dir.filePath("a.png")}, language);
    QCOMPARE(r.exitCode, 0);
    const QString out = QString::fromUtf8(r.out);
    const QString line = out.section('\n', 0, 0);
    QVERIFY2(line.contains(QDir::toNativeSeparators(dir.filePath("a.png"))), qPrintable(out));
    QVERIFY2(line.endsWith(counts + (line.endsWith(QStringLiteral("）")) ? QStringLiteral("）") : QStringLiteral(")"))),
             qPrintable(out));
}

void TestCommandLine::keepDates_data() {
    QTest::addColumn<QStringList>("entries");  // as for slimRuns; every one is slimmed
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("kept");

    QTest::newRow("without the option: the time of the rewrite") << QStringList{"a.psd"} << QStringList{} << false;
    QTest::newRow("--keep-dates") << QStringList{"a.psd"} << QStringList{"--keep-dates"} << true;
    QTest::newRow("--keep-dates, large format and deep")
        << QStringList{"a.psb=psb"} << QStringList{"--deep", "--keep-dates"} << true;
    QTest::newRow("--keep-dates, PNG, JPEG and TIFF")
        << QStringList{"a.png=png", "b.jpg=jpeg", "c.tif=tiff"} << QStringList{"--keep-dates"} << true;
    QTest::newRow("--keep-dates in worker processes")
        << QStringList{"a.psd", "b.psd", "c.png=png"} << QStringList{"--jobs", "2", "--keep-dates"} << true;
    QTest::newRow("worker processes without the option")
        << QStringList{"a.psd", "b.psd"} << QStringList{"--jobs", "2"} << false;
}

// With --keep-dates a slimmed document keeps its modification time to the nanosecond; without it,
// it has the time of its rewrite. Either way it is a new file of a new size, which is what the
// window's scan sees as a change even when the time is the same.
void TestCommandLine::keepDates() {
    QFETCH(QStringList, entries);
    QFETCH(QStringList, args);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    QVERIFY(build(root, entries));
    QStringList paths;
    QHash<QString, QString> identity;
    for (const QString& entry : entries) {
        const QString path = root + '/' + entry.section('=', 0, 0);
        worker_test::setOldModificationTime(path);
        if (QTest::currentTestFailed()) return;
        paths << path;
        identity.insert(path, worker_test::fileIdentity(path));
    }
    const QString old = worker_test::modificationTime(paths.first());
    const Run r = runWorker(QStringList{"slim", "--json"} + args + paths);
    QVERIFY2(r.status == QProcess::NormalExit && r.exitCode == 0, (r.out + r.err).constData());
    const QList<QJsonObject> lines = jsonLines(r.out);
    QCOMPARE(lines.size(), paths.size() + 1);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        QCOMPARE(lines[i].value("status").toString(), QStringLiteral("done"));
        QVERIFY(lines[i].value("bytesSaved").toInteger() > 0);
        QVERIFY(worker_test::fileIdentity(paths[i]) != identity.value(paths[i]));
        if (kept) QCOMPARE(worker_test::modificationTime(paths[i]), old);
        else QVERIFY(worker_test::modificationTime(paths[i]) != old);
        // Only the time is the document's: nothing of the program's own is left beside it.
        QVERIFY(!worker_test::entries(QFileInfo(paths[i]).absolutePath()).join(' ').contains(QLatin1String(".psdslim_")));
    }
}

void TestCommandLine::interruptStopsAfterTheCurrentDocument() {
#ifdef Q_OS_WIN
    QSKIP("a console control event cannot be sent to a process started without a console");
#else
    QTemporaryDir dir;
    QStringList args{"slim", "--json"};
    for (int i = 0; i < 6; ++i) {
        const QString path = dir.filePath(QString("d%1.psd").arg(i));
        makeDocument(path, 20, 1, 48u << 20);
        args << path;
    }
    QProcess p;
    p.start(QStringLiteral(TAMSLEY_PATH), args);
    QVERIFY(p.waitForStarted());
    // The first document's record: the second one is being slimmed now.
    QVERIFY(p.waitForReadyRead(60000));
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 130);

    const QList<QJsonObject> lines = jsonLines(p.readAllStandardOutput());
    QVERIFY(lines.size() >= 2);
    const QJsonObject summary = lines.last().value("summary").toObject();
    QVERIFY(summary.value("interrupted").toBool());
    const int handled = summary.value("done").toInt() + summary.value("failed").toInt();
    QCOMPARE(handled, lines.size() - 1);
    QVERIFY2(handled < 6, "the run went on after Ctrl+C");
    QCOMPARE(summary.value("notProcessed").toInt(), 6 - handled);
    QCOMPARE(summary.value("failed").toInt(), 0);
    const QStringList left = worker_test::entries(dir.path());
    QCOMPARE(left.size(), 6);
    for (const QString& name : left) QVERIFY2(!name.contains(".psdslim_"), qPrintable(name));
#endif
}

// A worker process of a parallel run that crashes, quits without a word or cannot be started
// fails the document it was working on and no other: the rest of its share goes to another one,
// and every document still gets exactly one record, in the order of the documents.
void TestCommandLine::workerProcessEndsEarly_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("jobs");
    QTest::addColumn<QString>("child");    // "stand-in", or "missing" for a program that does not exist
    QTest::addColumn<QStringList>("records");  // "name|status|error kind"
    QTest::addColumn<int>("exitCode");

    QTest::newRow("a crash fails its document only")
        << QStringList{"a.psd", "b.psd", "c-crash.psd", "d.psd", "e.psd", "f.psd", "g.psd"} << "2" << "stand-in"
        << QStringList{"a.psd|unchanged|", "b.psd|unchanged|", "c-crash.psd|failed|WorkerCrashed", "d.psd|unchanged|",
                       "e.psd|unchanged|", "f.psd|unchanged|", "g.psd|unchanged|"}
        << 1;
    // Enough documents that each worker is given several at once: the crash ends a worker in the
    // middle of its group, whose other documents are tried again and succeed.
    QTest::newRow("a crash in a group of documents fails its document only")
        << QStringList{"a.psd", "b.psd", "c.psd", "d.psd", "e.psd", "f-crash.psd", "g.psd", "h.psd", "i.psd", "j.psd",
                       "k.psd", "l.psd", "m.psd", "n.psd"}
        << "2" << "stand-in"
        << QStringList{"a.psd|unchanged|", "b.psd|unchanged|", "c.psd|unchanged|", "d.psd|unchanged|",
                       "e.psd|unchanged|", "f-crash.psd|failed|WorkerCrashed", "g.psd|unchanged|", "h.psd|unchanged|",
                       "i.psd|unchanged|", "j.psd|unchanged|", "k.psd|unchanged|", "l.psd|unchanged|",
                       "m.psd|unchanged|", "n.psd|unchanged|"}
        << 1;
    QTest::newRow("a worker that quits without a result")
        << QStringList{"a.psd", "quit.psd", "b.psd", "c.psd"} << "3" << "stand-in"
        << QStringList{"a.psd|unchanged|", "b.psd|unchanged|", "c.psd|unchanged|", "quit.psd|failed|WorkerCrashed"} << 1;
    QTest::newRow("every document crashes its worker")
        << QStringList{"crash1.psd", "crash2.psd", "crash3.psd"} << "2" << "stand-in"
        << QStringList{"crash1.psd|failed|WorkerCrashed", "crash2.psd|failed|WorkerCrashed",
                       "crash3.psd|failed|WorkerCrashed"}
        << 1;
    QTest::newRow("no worker can be started") << QStringList{"a.psd", "b.psd"} << "2" << "missing"
                                              << QStringList{"a.psd|failed|WorkerCrashed", "b.psd|failed|WorkerCrashed"}
                                              << 1;
    QTest::newRow("one at a time slims in the process itself")
        << QStringList{"a-crash.psd", "b.psd"} << "1" << "stand-in" << QStringList{"a-crash.psd|done|", "b.psd|done|"}
        << 0;
}

void TestCommandLine::workerProcessEndsEarly() {
    QFETCH(QStringList, names);
    QFETCH(QString, jobs);
    QFETCH(QString, child);
    QFETCH(QStringList, records);
    QFETCH(int, exitCode);

    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    for (const QString& name : names) makeDocument(root + '/' + name);
    const QString program = child == QLatin1String("missing") ? root + QStringLiteral("/no-such-worker")
                                                                : QFileInfo(QStringLiteral(CRASHING_CHILD_PATH)).absoluteFilePath();
    const Run r = runWorker({"slim", "--json", "--jobs", jobs, root}, QStringLiteral("C"), program);
    QVERIFY2(r.status == QProcess::NormalExit, r.err.constData());
    QCOMPARE(r.exitCode, exitCode);

    const QList<QJsonObject> lines = jsonLines(r.out);
    QStringList got;
    int failed = 0;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QJsonObject error = lines[i].value("error").toObject();
        got << QFileInfo(lines[i].value("path").toString()).fileName() + '|' + lines[i].value("status").toString() + '|' +
                   error.value("kind").toString();
        if (!error.isEmpty()) {
            ++failed;
            QVERIFY(!error.value("message").toString().isEmpty());
        }
    }
    // A failure here has been seen once under Wine only; the records' messages and the run's own
    // output tell which way the document failed (its worker gone without a record, or not started).
    if (got != records) qWarning().noquote() << "records:\n" << r.out << "\nerrors:\n" << r.err;
    QCOMPARE(got, records);
    QVERIFY(!lines.isEmpty());
    const QJsonObject summary = lines.last().value("summary").toObject();
    QCOMPARE(summary.value("failed").toInt(-1), failed);
    QCOMPARE(summary.value("notProcessed").toInt(-1), 0);
    QCOMPARE(worker_test::entries(root).size(), names.size());
}

// On Windows Ctrl+C reaches the worker processes as well as the run, and one of them may see it
// first: it ends without touching the document it was given, and the run gives out nothing more
// instead of handing that document to a new process.
void TestCommandLine::workerProcessStoppedByCtrlC() {
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QStringList names{"a-stop.psd", "b.psd", "c.psd", "d.psd", "e.psd", "f.psd"};
    for (const QString& name : names) makeDocument(root + '/' + name);
    const Run r = runWorker({"slim", "--json", "--jobs", "2", root}, QStringLiteral("C"),
                            QFileInfo(QStringLiteral(CRASHING_CHILD_PATH)).absoluteFilePath());
    QVERIFY2(r.status == QProcess::NormalExit, r.err.constData());
    QCOMPARE(r.exitCode, 130);
    const QList<QJsonObject> lines = jsonLines(r.out);
    QVERIFY(!lines.isEmpty());
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        QVERIFY2(!lines[i].value("path").toString().endsWith(QLatin1String("a-stop.psd")),
                 "the document of the stopped worker has no record");
        QCOMPARE(lines[i].value("status").toString(), QStringLiteral("unchanged"));
    }
    const QJsonObject summary = lines.last().value("summary").toObject();
    QVERIFY(summary.value("interrupted").toBool());
    QCOMPARE(summary.value("notProcessed").toInt(), names.size() - (lines.size() - 1));
    QVERIFY(summary.value("notProcessed").toInt() >= 1);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
