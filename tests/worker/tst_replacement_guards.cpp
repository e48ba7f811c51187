// What replacing a document must respect besides its content: another run working on the same
// document, the document's own protection and its other names, and what belongs to the file
// (owner, group, extended attributes, access control list).
#include "psd_builder.h"
#include "worker_test_files.h"

#include "base/failure.h"
#include "slim/process_file.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using worker_test::entries;
using worker_test::readAll;
using worker_test::writeAll;

std::vector<std::uint8_t> poster() {
    fixtures::doc_spec desc;
    fixtures::xmp_spec xmp;
    xmp.ancestors = 20;
    xmp.history = 3;
    desc.xmp = fixtures::xmp_packet(xmp);
    fixtures::layer_spec layer;
    layer.name = "Layer";
    desc.layers = {layer};
    return fixtures::build_document(desc);
}

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// "ok", or the failure as "kind: message".
QString outcomeOf(const QString& path) {
    try {
        slim::process_file(path.toStdString(), false, {});
        return "ok";
    } catch (...) {
        const slim::failure f = slim::describe_failure(std::current_exception());
        return QString::fromStdString(std::string(f.kind_name()) + ": " + f.what());
    }
}

// The same, in a child process that runs as another user (which only root can arrange).
QString outcomeAs(uid_t uid, gid_t gid, const QString& path) {
    int channel[2];
    if (::pipe(channel) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        QByteArray answer = "cannot change user";
        if (::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0)
            answer = outcomeOf(path).toUtf8();
        if (::write(channel[1], answer.constData(), std::size_t(answer.size())) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, int(n));
    ::close(channel[0]);
    ::waitpid(pid, nullptr, 0);
    return QString::fromUtf8(answer);
}

// Holds an exclusive lock on a file as another run of the worker would.
class held_lock {
public:
    explicit held_lock(const QString& path) : fd_(::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~held_lock() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

bool supportsUserAttributes(const QString& folder) {
    const QString probe = folder + "/.probe";
    writeAll(probe, {0});
    const bool ok = ::setxattr(encoded(probe).constData(), "user.probe", "1", 1, 0) == 0;
    QFile::remove(probe);
    return ok;
}

// Before every rename and delete of a run, tries to take the document as a second run would:
// under its name, or under the backup name while only that exists.
class probing_files : public slim::file_layer {
public:
    QString path;
    int probes = 0;
    int taken = 0;

    void probe() {
        ++probes;
        const QString target = QFile::exists(path) ? path : path + ".psdslim_backup";
        if (held_lock(target).held()) ++taken;
    }
    void rename(const std::string& a, const std::string& b) override {
        probe();
        file_layer::rename(a, b);
        probe();
    }
    void remove(const std::string& p) override {
        probe();
        file_layer::remove(p);
        probe();
    }
};

}  // namespace

class TestReplacementGuards : public QObject {
    Q_OBJECT

private slots:
    void lockedDocumentIsLeftAlone_data();
    void lockedDocumentIsLeftAlone();
    void documentStaysClaimedThroughout();
    void heldTemporaryIsLeftAlone();
    void namesakeRunsKeepTheirTemporaries();
    void namesakesStartedTogether();
    void refused_data();
    void refused();
    void refusedForAnotherUser_data();
    void refusedForAnotherUser();
    void keepsOwnerAttributesAndAccessList();
    void takesNoAccessListFromTheFolder();
    void keepsFileCapability();
};

void TestReplacementGuards::lockedDocumentIsLeftAlone_data() {
    QTest::addColumn<bool>("onlyBackup");
    QTest::newRow("document locked") << false;
    // Between the two renames of the other run: the document exists only under its backup name.
    QTest::newRow("only the backup, locked") << true;
}

void TestReplacementGuards::lockedDocumentIsLeftAlone() {
    QFETCH(bool, onlyBackup);
    QTemporaryDir dir;
    const QString path = dir.filePath("Poster.psd");
    writeAll(path, poster());
    const QByteArray original = readAll(path);
    const QString held = onlyBackup ? path + ".psdslim_backup" : path;
    if (onlyBackup) QVERIFY(QFile::rename(path, held));
    // The other run's temporary file, which a run that tidies up would delete.
    writeAll(QString::fromStdString(slim::temporary_name_for(path.toStdString(), "0ther_rn")), {1, 2, 3});
    const QStringList before = entries(dir.path());

    {
        held_lock other(held);
        QVERIFY(other.held());
        QCOMPARE(outcomeOf(path), QString("LockError: 文档正由另一个进程处理，未作改动"));
        QCOMPARE(entries(dir.path()), before);
        QCOMPARE(readAll(held), original);
    }
    // Once the other run is gone, the next one puts everything right.
    QCOMPARE(outcomeOf(path), QString("ok"));
    QCOMPARE(entries(dir.path()), QStringList{"Poster.psd"});
}

// The claim moves with the document from its name to the backup name and on to the new file, and
// lasts until the backup is gone: a second run never finds the document free half-way.
void TestReplacementGuards::documentStaysClaimedThroughout() {
    QTemporaryDir dir;
    const QString path = dir.filePath("Poster.psd");
    writeAll(path, poster());
    writeAll(path + ".psdslim_backup", {7});  // a leftover, deleted on the way
    probing_files files;
    files.path = path;
    slim::process_file(path.toStdString(), false, {}, files);
    QVERIFY(files.probes >= 8);
    QCOMPARE(files.taken, 0);
    QVERIFY(held_lock(path).held());  // and released at the end
    QCOMPARE(entries(dir.path()), QStringList{"Poster.psd"});
}

// A file with one of the document's temporary names that another process holds is a running
// worker's live file: tidying up leaves it alone, and takes it once it is free.
void TestReplacementGuards::heldTemporaryIsLeftAlone() {
    QTemporaryDir dir;
    const QString path = dir.filePath("Poster.psd");
    writeAll(path, poster());
    const QString live = QString::fromStdString(slim::temporary_name_for(path.toStdString(), "l1ve_tmp"));
    writeAll(live, {1, 2, 3});
    {
        held_lock other(live);
        QVERIFY(other.held());
        QCOMPARE(outcomeOf(path), QString("ok"));
        QCOMPARE(readAll(live), QByteArray("\x01\x02\x03"));
    }
    writeAll(path, poster());
    QCOMPARE(outcomeOf(path), QString("ok"));
    QCOMPARE(entries(dir.path()), QStringList{"Poster.psd"});
}

// Poster.PSD's run, half-way (its temporary file written, about to be filled), while Poster.psd
// is slimmed from start to end: neither run takes the other's temporary file for a stray one.
void TestReplacementGuards::namesakeRunsKeepTheirTemporaries() {
    class interleaving_files : public slim::file_layer {
    public:
        QString namesake;
        QString namesakeOutcome;
        std::unique_ptr<slim::output_file> open_output(const std::string& p) override {
            namesakeOutcome = outcomeOf(namesake);
            return file_layer::open_output(p);
        }
    };

    QTemporaryDir dir;
    const QString upper = dir.filePath("Poster.PSD");
    const QString lower = dir.filePath("Poster.psd");
    writeAll(upper, poster());
    writeAll(lower, poster());
    for (const auto& [first, second] : {std::pair{upper, lower}, std::pair{lower, upper}}) {
        writeAll(first, poster());
        writeAll(second, poster());
        interleaving_files files;
        files.namesake = second;
        slim::process_file(first.toStdString(), false, {}, files);
        QCOMPARE(files.namesakeOutcome, QString("ok"));
        QCOMPARE(entries(dir.path()), (QStringList{"Poster.PSD", "Poster.psd"}));
        QVERIFY(!readAll(first).contains("DocumentAncestors"));
        QVERIFY(!readAll(second).contains("DocumentAncestors"));
    }
}

// Two workers started at the same moment on Poster.psd and Poster.PSD, again and again: both
// slim their own document, and nothing else is left in the folder.
void TestReplacementGuards::namesakesStartedTogether() {
    QTemporaryDir dir;
    const QStringList names{"Poster.PSD", "Poster.psd"};
    for (int round = 0; round < 20; ++round) {
        for (const QString& name : names) writeAll(dir.filePath(name), poster());
        int start[2];
        QCOMPARE(::pipe(start), 0);
        QList<pid_t> workers;
        QList<int> answers;
        for (const QString& name : names) {
            int channel[2];
            QCOMPARE(::pipe(channel), 0);
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(start[1]);
                char go;
                if (::read(start[0], &go, 1) != 0) ::_exit(3);  // released when the pipe closes
                const QByteArray answer = outcomeOf(dir.filePath(name)).toUtf8();
                if (::write(channel[1], answer.constData(), std::size_t(answer.size())) < 0) ::_exit(2);
                ::_exit(0);
            }
            ::close(channel[1]);
            workers << pid;
            answers << channel[0];
        }
        ::close(start[0]);
        ::close(start[1]);  // both go
        for (int i = 0; i < workers.size(); ++i) {
            QByteArray answer;
            char buffer[512];
            for (ssize_t n; (n = ::read(answers[i], buffer, sizeof buffer)) > 0;) answer.append(buffer, int(n));
            ::close(answers[i]);
            ::waitpid(workers[i], nullptr, 0);
            QCOMPARE(QString::fromUtf8(answer), QString("ok"));
        }
        QCOMPARE(entries(dir.path()), names);
        for (const QString& name : names) QVERIFY(!readAll(dir.filePath(name)).contains("DocumentAncestors"));
    }
}

void TestReplacementGuards::refused_data() {
    QTest::addColumn<QString>("protection");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("read-only") << "read-only" << "PermissionError: 文档为只读，未作改动";
    QTest::newRow("read-only for its owner, writable for others") << "0466" << "PermissionError: 文档为只读，未作改动";
    QTest::newRow("second hard link") << "link" << "LinkError: 文档有多个硬链接，替换会使其他链接保留旧内容，未作改动";
}

// As root, permission bits stop no write: the owner's write bit is what marks a file read-only.
void TestReplacementGuards::refused() {
    QFETCH(QString, protection);
    QFETCH(QString, outcome);
    QTemporaryDir dir;
    const QString path = dir.filePath("Poster.psd");
    writeAll(path, poster());
    const QByteArray original = readAll(path);
    if (protection == "read-only") QVERIFY(::chmod(encoded(path).constData(), 0444) == 0);
    if (protection == "0466") {
        if (::geteuid() != 0) QSKIP("only root writes a file its owner may not write");
        QVERIFY(::chmod(encoded(path).constData(), 0466) == 0);
    }
    if (protection == "link") QVERIFY(::link(encoded(path).constData(), encoded(dir.filePath("Copy.psd")).constData()) == 0);
    const QStringList before = entries(dir.path());

    QCOMPARE(outcomeOf(path), outcome);
    QCOMPARE(entries(dir.path()), before);
    QCOMPARE(readAll(path), original);
    struct stat st;
    QVERIFY(::stat(encoded(path).constData(), &st) == 0);
    QCOMPARE(st.st_nlink, nlink_t(protection == "link" ? 2 : 1));
}

void TestReplacementGuards::refusedForAnotherUser_data() {
    QTest::addColumn<uint>("owner");
    QTest::addColumn<uint>("group");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<QString>("outcome");
    // The worker runs as user 1234, group 1234.
    QTest::newRow("own document") << 1234u << 1234u << 0644u << "ok";
    QTest::newRow("read-only for the user") << 1234u << 1234u << 0444u << "PermissionError: 文档为只读，未作改动";
    QTest::newRow("another user's document") << 4321u << 1234u << 0666u
                                             << "PermissionError: 无法为新文件保留文档的所有者或所属组，未作改动";
    QTest::newRow("a group the user is not in") << 1234u << 4321u << 0666u
                                                << "PermissionError: 无法为新文件保留文档的所有者或所属组，未作改动";
}

// A user who may write the folder and the document, but could not hand a new file to the
// document's owner or group, is refused before anything is replaced.
void TestReplacementGuards::refusedForAnotherUser() {
    if (::geteuid() != 0) QSKIP("needs root to run as other users");
    QFETCH(uint, owner);
    QFETCH(uint, group);
    QFETCH(uint, mode);
    QFETCH(QString, outcome);
    QTemporaryDir dir;
    QVERIFY(::chmod(encoded(dir.path()).constData(), 0777) == 0);
    const QString path = dir.filePath("Poster.psd");
    writeAll(path, poster());
    const QByteArray original = readAll(path);
    QVERIFY(::chown(encoded(path).constData(), owner, group) == 0);
    QVERIFY(::chmod(encoded(path).constData(), mode) == 0);

    QCOMPARE(outcomeAs(1234, 1234, path), outcome);
    QCOMPARE(entries(dir.path()), QStringList{"Poster.psd"});
    struct stat st;
    QVERIFY(::stat(encoded(path).constData(), &st) == 0);
    QCOMPARE(uint(st.st_uid), owner);
    QCOMPARE(uint(st.st_gid), group);
    QCOMPARE(uint(st.st_mode & 07777), mode);
    if (outcome == "ok") QVERIFY(readAll(path) != original);
    else QCOMPARE(readAll(path), original);
}

// Root slims a colleague's document: it keeps its owner, group, tags and access list.
void TestReplacementGuards::keepsOwnerAttributesAndAccessList() {
    if (::geteuid() != 0) QSKIP("needs root to give files to other users");
    const QString getfacl = QStandardPaths::findExecutable("getfacl");
    const QString setfacl = QStandardPaths::findExecutable("setfacl");
    const QString getfattr = QStandardPaths::findExecutable("getfattr");
    if (getfacl.isEmpty() || setfacl.isEmpty() || getfattr.isEmpty())
        QSKIP("getfacl, setfacl or getfattr missing (Debian packages acl and attr)");
    QTemporaryDir dir;
    if (!supportsUserAttributes(dir.path())) QSKIP("the temporary folder's file system has no user attributes");

    const QString path = dir.filePath("Poster.psd");
    writeAll(path, poster());
    const QByteArray p = encoded(path);
    QVERIFY(::chown(p.constData(), 1234, 2345) == 0);
    QVERIFY(::chmod(p.constData(), 0640) == 0);
    const QByteArray tags("Poster,Final");
    QVERIFY(::setxattr(p.constData(), "user.xdg.tags", tags.constData(), std::size_t(tags.size()), 0) == 0);
    const char binary[] = {0, 1, 2, '\xff'};
    QVERIFY(::setxattr(p.constData(), "user.checksum", binary, sizeof binary, 0) == 0);
    QCOMPARE(run(setfacl, {"-m", "u:4321:rw,g:5432:r", path}), QString());
    const QStringList dumpAcl{"-n", path};
    const QStringList dumpAttributes{"-d", "-m", "-", "-e", "hex", path};
    const QString aclBefore = run(getfacl, dumpAcl);
    const QString attributesBefore = run(getfattr, dumpAttributes);
    QVERIFY2(aclBefore.contains("user:4321:rw-") && aclBefore.contains("group:5432:r--"), qPrintable(aclBefore));
    QVERIFY2(attributesBefore.contains("system.posix_acl_access") && attributesBefore.contains("user.xdg.tags"),
             qPrintable(attributesBefore));
    const QByteArray original = readAll(path);
    struct stat st;
    QVERIFY(::stat(p.constData(), &st) == 0);
    const mode_t mode = st.st_mode & 07777;  // the access list's mask shows as the group bits

    QCOMPARE(outcomeOf(path), QString("ok"));
    QVERIFY(readAll(path) != original);
    QVERIFY(::stat(p.constData(), &st) == 0);
    QCOMPARE(uint(st.st_uid), 1234u);
    QCOMPARE(uint(st.st_gid), 2345u);
    QCOMPARE(st.st_mode & 07777, mode);
    QCOMPARE(run(getfacl, dumpAcl), aclBefore);
    QCOMPARE(run(getfattr, dumpAttributes), attributesBefore);
}

// A folder whose default access list would be given to every new file: the slimmed document
// still has only what it had.
void TestReplacementGuards::takesNoAccessListFromTheFolder() {
    const QString getfacl = QStandardPaths::findExecutable("getfacl");
    const QString setfacl = QStandardPaths::findExecutable("setfacl");
    if (getfacl.isEmpty() || setfacl.isEmpty()) QSKIP("getfacl or setfacl missing (Debian package acl)");
    QTemporaryDir dir;
    const QString path = dir.filePath("Poster.psd");
    writeAll(path, poster());
    QVERIFY(::chmod(encoded(path).constData(), 0644) == 0);
    if (!run(setfacl, {"-d", "-m", "u:4321:rwx", dir.path()}).isEmpty()) QSKIP("no access lists on this file system");
    const QString before = run(getfacl, {"-n", path});
    QVERIFY2(!before.contains("4321"), qPrintable(before));

    QCOMPARE(outcomeOf(path), QString("ok"));
    QCOMPARE(run(getfacl, {"-n", path}), before);
    QCOMPARE(entries(dir.path()), QStringList{"Poster.psd"});
}

// A file capability is an attribute that every write to the file removes: the new file is given
// it only once all its bytes are written, and keeps it.
void TestReplacementGuards::keepsFileCapability() {
    if (::geteuid() != 0) QSKIP("needs root to set a file capability");
    const QString setcap = QStandardPaths::findExecutable("setcap");
    const QString getcap = QStandardPaths::findExecutable("getcap");
    if (setcap.isEmpty() || getcap.isEmpty()) QSKIP("setcap or getcap missing (Debian package libcap2-bin)");
    QTemporaryDir dir;
    const QString path = dir.filePath("Poster.psd");
    writeAll(path, poster());
    if (!run(setcap, {"cap_net_raw+ep", path}).isEmpty()) QSKIP("no file capabilities on this file system");
    const QString before = run(getcap, {path});
    QVERIFY2(before.contains("cap_net_raw"), qPrintable(before));
    const QByteArray original = readAll(path);

    QCOMPARE(outcomeOf(path), QString("ok"));
    QVERIFY(readAll(path) != original);
    QCOMPARE(run(getcap, {path}), before);
}

QTEST_GUILESS_MAIN(TestReplacementGuards)
#include "tst_replacement_guards.moc"
