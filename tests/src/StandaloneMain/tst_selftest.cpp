#include "FolivraVersion.h"
#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Runs the built Hollick with --standalone-self-test in a clean, private set of user folders.
// The executable is copied into the scratch folder first, because the worker may also be
// extracted next to the executable and the runtime log would live there: the copy keeps the
// build folder untouched and lets the test see what the run left behind.
class SelfTestProcessTest : public QObject
{
    Q_OBJECT

private slots:
    void passesAndRestoresLanguage_data();
    void passesAndRestoresLanguage();
    void failsWhenNoWorkerCanBeProvided();

private:
    struct Sandbox
    {
        QTemporaryDir root;
        QString folder(const QString &name) const { return root.filePath(name); }
        QString executable() const { return folder(QStringLiteral("bin/Hollick")); }
        QString settingsFile() const { return folder(QStringLiteral("config/Folivra/Folivra.ini")); }
        QString extractedWorker() const
        {
            return folder(QStringLiteral("data/Folivra/Folivra/components/" FOLIVRA_VERSION "/Tamsley.exe"));
        }
    };

    static bool prepare(Sandbox &sandbox);
    static int runSelfTest(const Sandbox &sandbox, const QStringList &extraArguments);
    static void writeLanguage(const Sandbox &sandbox, const QString &language);
    static QVariant readLanguage(const Sandbox &sandbox);
    static bool placeFile(const QString &path);
};

bool SelfTestProcessTest::prepare(Sandbox &sandbox)
{
    if (!sandbox.root.isValid())
        return false;
    for (const char *name : {"bin", "home", "config", "data", "tmp"}) {
        if (!QDir().mkpath(sandbox.folder(QString::fromLatin1(name))))
            return false;
    }
    return QFile::copy(QStringLiteral(HOLLICK_EXECUTABLE), sandbox.executable());
}

int SelfTestProcessTest::runSelfTest(const Sandbox &sandbox, const QStringList &extraArguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), sandbox.folder(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), sandbox.folder(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), sandbox.folder(QStringLiteral("data")));
    environment.insert(QStringLiteral("TMPDIR"), sandbox.folder(QStringLiteral("tmp")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(sandbox.folder(QStringLiteral("home")));
    process.start(sandbox.executable(), extraArguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return -2;
    return process.exitCode();
}

void SelfTestProcessTest::writeLanguage(const Sandbox &sandbox, const QString &language)
{
    QSettings settings(sandbox.settingsFile(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("general/language"), language);
}

// Reads the settings file the way the next start of the program does. A fresh copy keeps this
// process's own settings cache out of the way.
QVariant SelfTestProcessTest::readLanguage(const Sandbox &sandbox)
{
    if (!QFileInfo::exists(sandbox.settingsFile()))
        return QVariant();
    static int copies = 0;
    const QString copy = sandbox.folder(QStringLiteral("settings-copy-%1.ini").arg(++copies));
    if (!QFile::copy(sandbox.settingsFile(), copy) || !repairGeneralSettingsSection(copy))
        return QStringLiteral("<unreadable>");
    const QSettings settings(copy, QSettings::IniFormat);
    return settings.value(QStringLiteral("general/language"));
}

bool SelfTestProcessTest::placeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

void SelfTestProcessTest::passesAndRestoresLanguage_data()
{
    QTest::addColumn<QString>("storedLanguage"); // empty: no value stored
    QTest::addColumn<bool>("withPaths");
    QTest::newRow("no language stored") << QString() << false;
    QTest::newRow("English stored, paths given") << QStringLiteral("en_US") << true;
    QTest::newRow("unknown code kept as it was") << QStringLiteral("fr_FR") << false;
}

void SelfTestProcessTest::passesAndRestoresLanguage()
{
    QFETCH(QString, storedLanguage);
    QFETCH(bool, withPaths);

    Sandbox sandbox;
    QVERIFY(prepare(sandbox));
    if (!storedLanguage.isEmpty())
        writeLanguage(sandbox, storedLanguage);

    QStringList arguments;
    if (withPaths) {
        const QString document = sandbox.folder(QStringLiteral("home/poster.psd"));
        QVERIFY(placeFile(document));
        arguments << document << QStringLiteral("/input:") + document;
    }
    arguments.insert(arguments.size() / 2, QStringLiteral("--standalone-self-test"));

    QCOMPARE(runSelfTest(sandbox, arguments), 0);

    const QFileInfo worker(sandbox.extractedWorker());
    QVERIFY2(worker.isFile() && worker.size() > 0, qPrintable(worker.filePath()));

    if (storedLanguage.isEmpty())
        QVERIFY(!readLanguage(sandbox).isValid());
    else
        QCOMPARE(readLanguage(sandbox).toString(), storedLanguage);

    // The self-test runs without the runtime log (its first choice is next to the executable).
    QVERIFY(!QFileInfo::exists(sandbox.folder(QStringLiteral("bin/logs"))));
}

void SelfTestProcessTest::failsWhenNoWorkerCanBeProvided()
{
    Sandbox sandbox;
    QVERIFY(prepare(sandbox));
    writeLanguage(sandbox, QStringLiteral("ja_JP"));

    // A regular file where each candidate components folder would have to be created.
    QVERIFY(placeFile(sandbox.folder(QStringLiteral("data/Folivra"))));
    QVERIFY(placeFile(sandbox.folder(QStringLiteral("bin/components"))));
    QVERIFY(placeFile(sandbox.folder(QStringLiteral("tmp/Folivra"))));

    QCOMPARE(runSelfTest(sandbox, {QStringLiteral("--standalone-self-test")}), 65);
    QCOMPARE(readLanguage(sandbox).toString(), QStringLiteral("ja_JP"));
}

QTEST_GUILESS_MAIN(SelfTestProcessTest)
#include "tst_selftest.moc"
