// The real worker runs on powercut_fs, which records every operation; from the record, every
// state a power cut could leave (only what was made durable, and durable plus a random part of
// the rest) is rebuilt and checked: each document is under its own name with its original bytes
// or exactly its slimmed bytes, with its original mode, owner, access list and extended
// attributes (and, with its original bytes, or with its slimmed ones when dates are kept, its
// original modification time to the nanosecond); or it is recoverable, and the next run, from
// the command line and from a job file, puts it back and leaves no temporary or backup file
// behind.
#include "power_cut_model.h"
#include "psd_builder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <set>

namespace {

constexpr long fuse_magic = 0x65735546;

// u::rw-, u:99:r--, g::r--, mask::r--, o::--- in the kernel's form: what setfacl writes for 0640.
QByteArray accessList() {
    return QByteArray::fromHex(
        "0200000001000600ffffffff020004006300000004000400ffffffff10000400ffffffff20000000ffffffff");
}

std::vector<std::uint8_t> bytesOf(const QByteArray& b) { return std::vector<std::uint8_t>(b.begin(), b.end()); }

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::vector<std::uint8_t> documentWithHistory(std::uint64_t imageBytes, bool embedded) {
    fixtures::doc_spec desc;
    fixtures::xmp_spec xmp;
    xmp.ancestors = 200;
    xmp.history = 30;
    desc.xmp = fixtures::xmp_packet(xmp);
    fixtures::layer_spec layer = fixtures::pixel("Layer");
    desc.layers = {layer};
    if (embedded) {
        fixtures::doc_spec inner;
        inner.xmp = fixtures::xmp_packet(xmp);
        inner.layers = {layer};
        desc.layers = {fixtures::smart("Logo", "uuid-logo"), layer};
        desc.linked = {fixtures::embedded("uuid-logo", fixtures::build_document(inner))};
    }
    desc.image_data_bytes = imageBytes;
    return fixtures::build_document(desc);
}

struct document {
    QString path;  // from the root of the file system
    std::vector<std::uint8_t> bytes;
    unsigned uid;
};

struct scenario {
    std::vector<document> documents;
    QStringList arguments;  // the recorded run; "%ROOT%" stands for the mounted root
    bool deep = false;
    bool job = false;  // the run is the window's: a job file of the documents
    bool keepDates = false;
    // The worker is told the file system is ext4 and makes batches durable with syncfs(), which
    // the file system records (ext4_flushes.cpp).
    bool asExt4 = false;
    // Every flush takes this much longer, as on a slow disk: a worker replaces one group of
    // documents while it already writes the next group's new files.
    int flushDelayMs = 0;
};

// The file system, mounted in a folder of its own for one recorded run.
class mounted_fs {
public:
    explicit mounted_fs(const QString& folder, int flushDelayMs = 0) : mount_(folder + "/mnt"), log_(folder + "/ops.log") {
        QDir().mkpath(mount_);
        QStringList args{mount_, "-f", "-o", "max_threads=16", "--log=" + log_};
        if (flushDelayMs > 0) args << QString("--flush-delay-ms=%1").arg(flushDelayMs);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(POWERCUT_FS_PATH, args);
        for (int i = 0; i < 200 && process_.state() != QProcess::NotRunning; ++i) {
            struct statfs st {};
            if (::statfs(QFile::encodeName(mount_).constData(), &st) == 0 && st.f_type == fuse_magic) {
                mounted_ = true;
                break;
            }
            QThread::msleep(25);
        }
    }
    ~mounted_fs() { unmount(); }
    bool mounted() const { return mounted_; }
    const QString& root() const { return mount_; }
    const QString& log() const { return log_; }
    std::size_t linesSoFar() const { return std::size_t(readFile(log_).count('\n')); }
    void unmount() {
        if (!mounted_) return;
        QProcess::execute("fusermount3", {"-u", mount_});
        process_.waitForFinished(10000);
        mounted_ = false;
    }

private:
    QString mount_;
    QString log_;
    QProcess process_;
    bool mounted_ = false;
};

void flushPath(const QString& path, bool folder) {
    const int fd = ::open(QFile::encodeName(path).constData(), (folder ? O_DIRECTORY : 0) | O_RDONLY);
    QVERIFY2(fd >= 0, qPrintable(path));
    QCOMPARE(::fsync(fd), 0);
    ::close(fd);
}

// A modification time no run could give a file by writing it: years ago, with nanoseconds.
std::int64_t documentTime(unsigned uid) { return 1500000000LL * 1000000000 + 123456789 + std::int64_t(uid) * 1000; }

void setModificationTime(const QByteArray& name, std::int64_t ns) {
    struct timespec times[2] {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(ns / 1000000000);
    times[1].tv_nsec = long(ns % 1000000000);
    QCOMPARE(::utimensat(AT_FDCWD, name.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Writes a file with the attributes every document here has: mode 0640, the given owner, an
// access list, an extended attribute of the user's and a modification time of long ago.
void placeFile(const QString& path, const std::vector<std::uint8_t>& bytes, unsigned uid, bool flush) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    f.close();
    const QByteArray name = QFile::encodeName(path);
    QCOMPARE(::chown(name.constData(), uid, uid), 0);
    QCOMPARE(::chmod(name.constData(), 0640), 0);
    const QByteArray acl = accessList();
    QCOMPARE(::lsetxattr(name.constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0), 0);
    QCOMPARE(::lsetxattr(name.constData(), "user.origin", "scanner-7", 9, 0), 0);
    setModificationTime(name, documentTime(uid));
    if (flush) flushPath(path, false);
}

struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

Run runWorker(const QStringList& args, bool asExt4 = false) {
    QProcess p;
    if (asExt4) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LD_PRELOAD", POWERCUT_EXT4_FLUSHES_PATH);
        p.setProcessEnvironment(environment);
    }
    p.start(TAMSLEY_PATH, args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

QStringList expand(const QStringList& args, const QString& root) {
    QStringList out;
    for (const QString& a : args) out << QString(a).replace("%ROOT%", root);
    return out;
}

QString writeJob(const QString& file, bool deep, bool keepDates, const QStringList& documents) {
    QJsonArray files;
    for (const QString& d : documents) files.append(d);
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly)) return {};
    QJsonObject job{{"deep", deep}, {"files", files}};
    if (keepDates) job.insert("keepDates", true);
    f.write(QJsonDocument(job).toJson(QJsonDocument::Compact));
    return file;
}

bool leftover(const std::string& path) { return path.find(".psdslim_") != std::string::npos; }

struct expectation {
    power_cut::file_state original;
    std::vector<std::uint8_t> slimmed;
    bool keepDates = false;  // the slimmed document has the original's modification time too
};

QString timeText(std::int64_t ns) {
    return ns == power_cut::file_state::written_ns ? QString("the time of a write") : QString::number(ns);
}

// What is wrong with a document in a state, or "" when it is as promised. `recoverable` is set when
// it is missing under its name but whole under its backup name.
QString judge(const power_cut::disk_state& state, const std::string& path, const expectation& want,
              bool& recoverable) {
    recoverable = false;
    const auto attributesOf = [&](const power_cut::file_state& f) -> QString {
        if (f.mode != want.original.mode) return QString("mode %1 instead of %2").arg(f.mode, 0, 8).arg(want.original.mode, 0, 8);
        if (f.uid != want.original.uid || f.gid != want.original.gid) return QString("owner %1:%2").arg(f.uid).arg(f.gid);
        if (f.attributes != want.original.attributes) return QString("%1 extended attributes, not those of the original").arg(f.attributes.size());
        return {};
    };
    const auto it = state.files.find(path);
    if (it != state.files.end()) {
        const auto& bytes = it->second.bytes;
        if (bytes != want.original.bytes && bytes != want.slimmed)
            return QString("%1 bytes under its name, neither the original (%2) nor the slimmed (%3)")
                .arg(bytes.size()).arg(want.original.bytes.size()).arg(want.slimmed.size());
        const std::int64_t mtime = it->second.mtime_ns;
        if ((bytes == want.original.bytes || want.keepDates) && mtime != want.original.mtime_ns)
            return QString("%1 bytes under its name, modified at %2 instead of %3")
                .arg(bytes == want.original.bytes ? "original" : "slimmed", timeText(mtime),
                     timeText(want.original.mtime_ns));
        return attributesOf(it->second);
    }
    const auto backup = state.files.find(path + ".psdslim_backup");
    if (backup == state.files.end()) return "missing under its name and its backup name";
    if (backup->second.bytes != want.original.bytes) return "missing; its backup does not hold the original";
    if (backup->second.mtime_ns != want.original.mtime_ns)
        return "missing; its backup is modified at " + timeText(backup->second.mtime_ns);
    const QString attributes = attributesOf(backup->second);
    if (!attributes.isEmpty()) return "missing; its backup has " + attributes;
    recoverable = true;
    return {};
}

// Writes a state into an ordinary folder, with modes, owners and attributes.
void materialise(const power_cut::disk_state& state, const QString& root) {
    for (const std::string& folder : state.folders) QDir().mkpath(root + "/" + QString::fromStdString(folder));
    for (const auto& [path, file] : state.files) {
        const QString target = root + "/" + QString::fromStdString(path);
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(file.bytes.data()), qint64(file.bytes.size()));
        f.close();
        const QByteArray name = QFile::encodeName(target);
        QCOMPARE(::chown(name.constData(), file.uid, file.gid), 0);
        QCOMPARE(::chmod(name.constData(), file.mode & 07777), 0);
        for (const auto& [key, value] : file.attributes)
            QCOMPARE(::lsetxattr(name.constData(), key.c_str(), value.data(), value.size(), 0), 0);
        // A write's time is the moment of this write.
        if (file.mtime_ns != power_cut::file_state::written_ns) setModificationTime(name, file.mtime_ns);
    }
}

// The same things read back from an ordinary folder.
power_cut::disk_state readBack(const QString& root) {
    power_cut::disk_state out;
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const std::string relative = QDir(root).relativeFilePath(path).toStdString();
        if (it.fileInfo().isDir()) {
            out.folders.insert(relative);
            continue;
        }
        power_cut::file_state file;
        const QByteArray bytes = readFile(path);
        file.bytes.assign(bytes.begin(), bytes.end());
        const QByteArray name = QFile::encodeName(path);
        struct stat st {};
        ::lstat(name.constData(), &st);
        file.mode = st.st_mode & 07777;
        file.uid = st.st_uid;
        file.gid = st.st_gid;
        file.mtime_ns = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        char names[4096];
        const ssize_t n = ::llistxattr(name.constData(), names, sizeof names);
        for (ssize_t at = 0; at < n;) {
            const std::string key(names + at);
            char value[4096];
            const ssize_t got = ::lgetxattr(name.constData(), key.c_str(), value, sizeof value);
            if (got >= 0) file.attributes[key] = std::string(value, std::size_t(got));
            at += ssize_t(key.size()) + 1;
        }
        out.files[relative] = file;
    }
    return out;
}

class PowerCuts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyCut_data();
    void everyCut();

private:
    bool fuseUsable_ = false;
};

void PowerCuts::initTestCase() {
    fuseUsable_ = ::access("/dev/fuse", R_OK | W_OK) == 0 && !QStandardPaths::findExecutable("fusermount3").isEmpty();
}

void PowerCuts::everyCut_data() {
    QTest::addColumn<int>("which");
    QTest::newRow("one document") << 0;
    QTest::newRow("a folder of documents, two workers") << 1;
    QTest::newRow("deep") << 2;
    QTest::newRow("png, jpeg and tiff") << 3;
    QTest::newRow("document in a subfolder") << 4;
    QTest::newRow("bulk copied") << 5;
    QTest::newRow("job file of documents") << 6;
    QTest::newRow("one document, dates kept") << 7;
    QTest::newRow("bulk copied, dates kept") << 8;
    QTest::newRow("job file, dates kept") << 9;
    QTest::newRow("a folder of documents, two workers, flushed as on ext4") << 10;
    QTest::newRow("document in a subfolder, flushed as on ext4") << 11;
    QTest::newRow("job file of documents, flushed as on ext4") << 12;
    QTest::newRow("job file, dates kept, flushed as on ext4") << 13;
    QTest::newRow("a folder of documents, two workers, slow flushes") << 14;
}

scenario scenarioNumber(int which) {
    scenario s;
    const auto small = documentWithHistory(0, false);
    switch (which) {
        case 0:
            s.documents = {{"poster.psd", small, 1234}};
            s.arguments = {"slim", "%ROOT%/poster.psd"};
            break;
        case 1:
            // Enough documents that each worker is given several to replace together.
            for (int i = 0; i < 8; ++i)
                s.documents.push_back({QString("batch/doc%1.psd").arg(i), documentWithHistory(std::uint64_t(i) * 1000, false),
                                       unsigned(1234 + i)});
            s.arguments = {"slim", "--jobs", "2", "%ROOT%/batch"};
            break;
        case 2:
            s.documents = {{"deep.psd", documentWithHistory(0, true), 1234}};
            s.arguments = {"slim", "--deep", "%ROOT%/deep.psd"};
            s.deep = true;
            break;
        case 3:
            for (const char* name : {"photoshop-cc2017.png", "photoshop-cs5-history.jpg", "photoshop-planar-lzw.tif"}) {
                const QByteArray bytes = readFile(QString(FOLIVRA_FORMATS_DIR) + "/" + name);
                if (!bytes.isEmpty()) s.documents.push_back({QString("images/") + name, bytesOf(bytes), 1234});
            }
            s.arguments = {"slim", "%ROOT%/images"};
            break;
        case 4:
            s.documents = {{"client/2024/logo.psd", small, 1234}, {"top.psd", small, 1235}};
            s.arguments = {"slim", "%ROOT%"};
            break;
        case 5:
            s.documents = {{"large.psd", documentWithHistory(3 << 20, false), 1234}};
            s.arguments = {"slim", "%ROOT%/large.psd"};
            break;
        case 6:
            s.documents = {{"a.psd", small, 1234}, {"b.psd", documentWithHistory(5000, true), 1235}};
            s.deep = true;
            s.job = true;
            break;
        case 7:
        case 8:
        case 9:
            // The same runs, asked to keep the documents' modification times: a document flushed
            // with others, one flushed on its own while it is checked, and the window's job.
            s = scenarioNumber(which == 7 ? 0 : which == 8 ? 5 : 6);
            s.keepDates = true;
            if (!s.job) s.arguments.insert(1, "--keep-dates");
            break;
        case 10:
        case 11:
        case 12:
        case 13:
            // Runs in which documents are replaced together, each batch made durable at once.
            s = scenarioNumber(which == 10 ? 1 : which == 11 ? 4 : which == 12 ? 6 : 9);
            s.asExt4 = true;
            // One worker, so that the documents of two folders are replaced together.
            if (which == 11) s.arguments = QStringList{"slim", "--jobs", "1", "%ROOT%"};
            break;
        case 14:
            s = scenarioNumber(1);
            s.flushDelayMs = 30;
            break;
    }
    return s;
}

void PowerCuts::everyCut() {
    QFETCH(int, which);
    if (!fuseUsable_) QSKIP("FUSE cannot be used here (/dev/fuse or fusermount3 missing)");
    const scenario s = scenarioNumber(which);
    QVERIFY(!s.documents.empty());
    QElapsedTimer timer;
    timer.start();

    QTemporaryDir work;
    QVERIFY(work.isValid());
    power_cut::record recorded;
    std::size_t settled = 0;
    {
        mounted_fs fs(work.path(), s.flushDelayMs);
        if (!fs.mounted()) QSKIP("the test file system cannot be mounted here");
        for (const document& d : s.documents) placeFile(fs.root() + "/" + d.path, d.bytes, d.uid, true);
        if (QTest::currentTestFailed()) return;
        // Every folder flushed: the documents are where a power cut cannot take them.
        QDirIterator folders(fs.root(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (folders.hasNext()) flushPath(folders.next(), true);
        flushPath(fs.root(), true);
        settled = fs.linesSoFar();

        QStringList args = expand(s.arguments, fs.root());
        if (s.job) {
            QStringList paths;
            for (const document& d : s.documents) paths << fs.root() + "/" + d.path;
            args = QStringList{"--job", writeJob(work.path() + "/job.json", s.deep, s.keepDates, paths)};
        }
        const Run run = runWorker(args, s.asExt4);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        fs.unmount();
        recorded = power_cut::read_record(fs.log().toStdString());
    }
    if (s.asExt4) {
        // A batch of two documents or more was made durable by a flush of the whole file system
        // (a worker given a single document flushes just that one).
        std::size_t systemFlushes = 0;
        for (std::size_t i = settled; i < recorded.operations.size(); ++i) systemFlushes += recorded.operations[i].kind == 'F';
        QVERIFY2(systemFlushes > 0, "no syncfs() recorded");
    }

    const power_cut::model model(std::move(recorded), settled);
    const power_cut::disk_state before = model.state_after(settled, 0);
    const power_cut::disk_state after = model.state_without_cut();
    std::map<std::string, expectation> wanted;
    for (const document& d : s.documents) {
        const std::string path = d.path.toStdString();
        QVERIFY(before.files.count(path));
        QVERIFY(after.files.count(path));
        expectation e{before.files.at(path), after.files.at(path).bytes, s.keepDates};
        QVERIFY2(e.slimmed != e.original.bytes, ("not rewritten: " + path).c_str());
        QCOMPARE(e.original.mode, 0640u);
        QCOMPARE(e.original.attributes.size(), std::size_t(2));
        QCOMPARE(e.original.mtime_ns, documentTime(d.uid));
        wanted[path] = e;
    }

    // Every cut, in both forms; the states that want a next run are gathered, each once.
    const std::uint64_t seeds[] = {0, 1, 2, 3};
    std::size_t cuts = 0, states = 0, lost = 0;
    QStringList faults;
    std::map<std::string, power_cut::disk_state> toRecover;
    for (std::size_t cut = settled; cut <= model.size(); ++cut) {
        ++cuts;
        for (const std::uint64_t seed : seeds) {
            ++states;
            const power_cut::disk_state state = model.state_after(cut, seed);
            bool needsRun = false;
            for (const auto& [path, want] : wanted) {
                bool recoverable = false;
                const QString fault = judge(state, path, want, recoverable);
                if (!fault.isEmpty()) {
                    ++lost;
                    if (faults.size() < 10)
                        faults << QString("cut %1 of %2, seed %3, %4: %5")
                                      .arg(cut).arg(model.size()).arg(seed).arg(QString::fromStdString(path), fault);
                }
                needsRun = needsRun || recoverable;
                // Once the run has ended, what it reported must stand: the slimmed document under
                // its name, whatever else a power cut takes.
                if (cut == model.size()) {
                    const auto it = state.files.find(path);
                    if (it == state.files.end() || it->second.bytes != want.slimmed ||
                        (want.keepDates && it->second.mtime_ns != want.original.mtime_ns)) {
                        ++lost;
                        faults << QString("after the run, seed %1, %2: not the slimmed document under its name, "
                                          "with its original time when dates are kept")
                                      .arg(seed).arg(QString::fromStdString(path));
                    }
                }
            }
            for (const auto& [path, file] : state.files) needsRun = needsRun || leftover(path);
            if (needsRun) toRecover.emplace(state.key(), state);
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));

    // The next run on each distinct state, from the command line and from a job file by turns.
    std::size_t recovered = 0;
    bool viaJob = false;
    for (const auto& [key, state] : toRecover) {
        viaJob = !viaJob;
        {
            QTemporaryDir place;
            QVERIFY(place.isValid());
            const QString root = place.path() + "/root";
            QDir().mkpath(root);
            materialise(state, root);
            if (QTest::currentTestFailed()) return;
            QStringList args;
            if (viaJob) {
                QStringList paths;
                for (const auto& [path, want] : wanted) paths << root + "/" + QString::fromStdString(path);
                args = QStringList{"--job", writeJob(place.path() + "/job.json", s.deep, s.keepDates, paths)};
            } else {
                args = QStringList{"slim"};
                if (s.deep) args << "--deep";
                if (s.keepDates) args << "--keep-dates";
                args << root;
            }
            const Run run = runWorker(args);
            place.setAutoRemove(false);
            const QByteArray said = "\nin " + QFile::encodeName(root) + "\n" + args.join(' ').toUtf8() + "\n" + run.out + run.err;
            QVERIFY2(run.exitCode == 0, said.constData());
            const power_cut::disk_state end = readBack(root);
            for (const auto& [path, file] : end.files)
                QVERIFY2(!leftover(path), ("left behind after the next run: " + path + said.toStdString()).c_str());
            place.setAutoRemove(true);
            for (const auto& [path, want] : wanted) {
                bool recoverable = false;
                const QString fault = judge(end, path, want, recoverable);
                QVERIFY2(fault.isEmpty() && !recoverable,
                         qPrintable(QString::fromStdString(path) + " after the next run: " + fault));
            }
            ++recovered;
        }
    }
    qInfo("%zu operations recorded, %zu cut points, %zu states checked, %zu documents lost, "
          "%zu distinct states run again (%zu runs), %.1f s",
          model.size() - settled, cuts, states, lost, toRecover.size(), recovered, timer.elapsed() / 1000.0);
}

}  // namespace

QTEST_GUILESS_MAIN(PowerCuts)
#include "tst_power_cuts.moc"
