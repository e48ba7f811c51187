#include "FolivraVersion.h"
#include "StandaloneToolWindow.h"

#include "DialogDriver.h"
#include "IntegratedToolPage.h"
#include "Localisation.h"
#include "SettingsStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <vector>

using IntegratedTools::PsdSlim;

namespace {

const char probeVariable[] = "FOLIVRA_SETTINGS_PROBE";
const QString languageKey = QStringLiteral("general/language");
const QString keepDatesKey = QStringLiteral("slimming/keepModificationDates");

// Paths the test program is started with, as a file manager's context-menu command would pass
// them; the restart must hand them on unchanged.
const char *const startPaths[] = {"/srv/Ablage/海报 最终版.psd", "/input:/srv/Ablage/b&w <1>.PSB"};

// What the dialog looked like and what the restart did.
struct Observed
{
    QString windowTitle;
    int minimumWidth = 0;
    QStringList itemTexts;
    QStringList itemCodes;
    int preselected = -1;
    QString titleText;
    QString titleStyle;
    QString formLabel;
    QString versionText;
    QString versionStyle;
    QList<QDialogButtonBox::StandardButton> buttons;
    QString deferredNote; // the note that a language chosen during a run waits for the next start
};

struct Restart
{
    QStringList events; // "release", "start" in the order they happened
    QString program;
    QStringList arguments;
    bool windowVisibleAtStart = true;
    QByteArray storeAtStart;      // the settings file as the new process would find it
    QString probeAtStart;         // what a new process reads from it
};

// A second process, started the way the program starts: configure the store (which repairs
// the section that holds the language), then read the language and one looked-up text.
QString probeNewProcess()
{
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(probeVariable), QStringLiteral("1"));
    probe.setProcessEnvironment(environment);
    probe.start(QCoreApplication::applicationFilePath(), {});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return QStringLiteral("probe failed");
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

void clickButton(QDialogButtonBox *buttons, QDialogButtonBox::StandardButton which)
{
    if (QPushButton *button = buttons->button(which))
        button->click();
}

int runProbe(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Folivra"));
    QCoreApplication::setApplicationName(QStringLiteral("Folivra"));
    configureSettingsStore();
    const QString line = QSettings().value(languageKey).toString() + u'|'
                         + toolText(QStringLiteral("选择文件"));
    std::fputs(line.toUtf8().constData(), stdout);
    return 0;
}

// What the box "Keep modification dates" showed: "none" when the dialog had none.
struct KeepDatesBox
{
    QString text = QStringLiteral("none");
    bool checked = false;
    bool translatedTip = false;
};

#ifdef Q_OS_WIN
const char testOptionsVariable[] = "FOLIVRA_SETTINGS_TEST_OPTIONS";

// Starts this program again with the start paths as its command line and the test options (this
// process's arguments, one a line) in the environment; returns its exit code.
int runWithStartPathsOnCommandLine(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QStringList paths;
    for (const char *path : startPaths)
        paths << QString::fromUtf8(path);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(testOptionsVariable),
                       QCoreApplication::arguments().join(u'\n'));
    QProcess test;
    test.setProcessEnvironment(environment);
    test.setProcessChannelMode(QProcess::ForwardedChannels);
    test.start(QCoreApplication::applicationFilePath(), paths);
    if (!test.waitForFinished(-1) || test.exitStatus() != QProcess::NormalExit)
        return 1;
    return test.exitCode();
}
#endif

} // namespace

class SettingsDialogTest : public QObject
{
    Q_OBJECT

public:
    QString settingsFile;

private slots:
    void init();

    void dialogContentWithoutStoredLanguage();
    void preselectionAndOkWithoutChange_data();
    void preselectionAndOkWithoutChange();
    void cancelAfterChangingStoresNothing();
    void newLanguageIsStoredAndProgramRestarts_data();
    void newLanguageIsStoredAndProgramRestarts();
    void languageChosenDuringARunWaitsForTheNextStart_data();
    void languageChosenDuringARunWaitsForTheNextStart();
    void keepModificationDates_data();
    void keepModificationDates();

private:
    // Opens the settings dialog of `window`, lets `choose` act on the combo box and the
    // buttons, and records what the dialog showed.
    Observed runSettingsDialog(StandaloneToolWindow &window,
                               const std::function<void(QComboBox *, QDialogButtonBox *)> &choose);
    void watchRestart(StandaloneToolWindow &window, Restart &restart);
    QByteArray storeBytes() const;
};

void SettingsDialogTest::init()
{
    QFile::remove(settingsFile);
    languageSettingChanged();
}

QByteArray SettingsDialogTest::storeBytes() const
{
    QFile file(settingsFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Observed SettingsDialogTest::runSettingsDialog(
    StandaloneToolWindow &window, const std::function<void(QComboBox *, QDialogButtonBox *)> &choose)
{
    Observed seen;
    DialogDriver driver;
    driver.run(
        &window,
        [&](QDialog *dialog) {
            seen.windowTitle = dialog->windowTitle();
            seen.minimumWidth = dialog->minimumWidth();
            auto *combo = dialog->findChild<QComboBox *>();
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
            if (!combo || !buttons || labels.isEmpty())
                return;
            for (int i = 0; i < combo->count(); ++i) {
                seen.itemTexts << combo->itemText(i);
                seen.itemCodes << combo->itemData(i).toString();
            }
            seen.preselected = combo->currentIndex();
            for (QLabel *label : labels) {
                if (label->styleSheet().contains(QLatin1String("font-size"))) {
                    seen.titleText = label->text();
                    seen.titleStyle = label->styleSheet();
                } else if (label->styleSheet().contains(QLatin1String("padding-top"))) {
                    seen.versionText = label->text();
                    seen.versionStyle = label->styleSheet();
                }
            }
            if (auto *form = dialog->findChild<QFormLayout *>()) {
                if (auto *item = form->itemAt(0, QFormLayout::LabelRole)) {
                    if (auto *label = qobject_cast<QLabel *>(item->widget()))
                        seen.formLabel = label->text();
                }
            }
            for (QAbstractButton *button : buttons->buttons())
                seen.buttons << buttons->standardButton(button);
            if (auto *note = dialog->findChild<QLabel *>(QStringLiteral("languageAppliesAtNextStart")))
                seen.deferredNote = note->text();
            choose(combo, buttons);
        },
        [&] { window.showSettingsDialog(); });
    if (!driver.found)
        seen.windowTitle = QStringLiteral("no dialog");
    return seen;
}

void SettingsDialogTest::watchRestart(StandaloneToolWindow &window, Restart &restart)
{
    window.releaseInstance = [&restart] { restart.events << QStringLiteral("release"); };
    window.startDetached = [this, &window, &restart](const QString &program,
                                                     const QStringList &arguments) {
        restart.events << QStringLiteral("start");
        restart.program = program;
        restart.arguments = arguments;
        restart.windowVisibleAtStart = window.isVisible();
        restart.probeAtStart = probeNewProcess();
        restart.storeAtStart = storeBytes();
    };
}

void SettingsDialogTest::dialogContentWithoutStoredLanguage()
{
    StandaloneToolWindow window(PsdSlim);
    Restart restart;
    watchRestart(window, restart);
    window.show();

    const Observed seen = runSettingsDialog(window, [](QComboBox *, QDialogButtonBox *buttons) {
        clickButton(buttons, QDialogButtonBox::Ok);
    });

    QCOMPARE(seen.windowTitle, QStringLiteral("Tool settings"));
    QCOMPARE(seen.minimumWidth, 430);
    QCOMPARE(seen.itemTexts, QStringList({QStringLiteral("简体中文"), QStringLiteral("繁體中文"),
                                          QStringLiteral("日本語"), QStringLiteral("한국어"),
                                          QStringLiteral("English")}));
    QCOMPARE(seen.itemCodes, QStringList({QStringLiteral("zh_CN"), QStringLiteral("zh_TW"),
                                          QStringLiteral("ja_JP"), QStringLiteral("ko_KR"),
                                          QStringLiteral("en_US")}));
    QCOMPARE(seen.preselected, 4); // the system's language, which the window speaks
    QCOMPARE(seen.titleText, QStringLiteral("Pellwick"));
    QCOMPARE(seen.titleStyle, QStringLiteral("font-size:14pt; font-weight:700; color:#172b4d;"));
    QCOMPARE(seen.formLabel, QStringLiteral("Interface language:"));
    QCOMPARE(seen.versionText, QStringLiteral("Version: " FOLIVRA_VERSION));
    QCOMPARE(seen.versionStyle, QStringLiteral("color:#6b7788; padding-top:12px;"));
    QCOMPARE(seen.buttons, QList<QDialogButtonBox::StandardButton>(
                               {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}));
    QCOMPARE(seen.deferredNote, QString()); // no run in progress

    // OK on the preselected language stores nothing and does not restart.
    QVERIFY(restart.events.isEmpty());
    QVERIFY(!QSettings().contains(languageKey));
    QVERIFY(window.isVisible());
}

void SettingsDialogTest::preselectionAndOkWithoutChange_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("preselected");
    QTest::addColumn<QString>("windowTitle");
    QTest::addColumn<QString>("versionText");
    QTest::addColumn<bool>("restarts");

    QTest::newRow("zh_CN") << "zh_CN" << 0 << "工具设置" << "版本号：" FOLIVRA_VERSION << false;
    QTest::newRow("zh_TW") << "zh_TW" << 1 << "工具設定" << "版本號：" FOLIVRA_VERSION << false;
    QTest::newRow("ja_JP") << "ja_JP" << 2 << "ツール設定" << "バージョン：" FOLIVRA_VERSION << false;
    QTest::newRow("ko_KR") << "ko_KR" << 3 << "도구 설정" << "버전: " FOLIVRA_VERSION << false;
    QTest::newRow("en_US") << "en_US" << 4 << "Tool settings" << "Version: " FOLIVRA_VERSION << false;
    // A value outside the five selects the first language, which then differs from the stored
    // value: OK stores "zh_CN" and restarts.
    QTest::newRow("unknown code") << "fr_FR" << 0 << "工具设置" << "版本号：" FOLIVRA_VERSION << true;
    QTest::newRow("other letter case") << "en_us" << 0 << "工具设置" << "版本号：" FOLIVRA_VERSION << true;
    // An empty value is no choice: the system's language (English here) is preselected, and OK
    // on it stores nothing.
    QTest::newRow("empty") << "" << 4 << "Tool settings" << "Version: " FOLIVRA_VERSION << false;
}

void SettingsDialogTest::preselectionAndOkWithoutChange()
{
    QFETCH(QString, stored);
    QFETCH(int, preselected);
    QFETCH(QString, windowTitle);
    QFETCH(QString, versionText);
    QFETCH(bool, restarts);
    QSettings().setValue(languageKey, stored);
    languageSettingChanged();

    StandaloneToolWindow window(PsdSlim);
    Restart restart;
    watchRestart(window, restart);
    window.show();

    const Observed seen = runSettingsDialog(window, [](QComboBox *, QDialogButtonBox *buttons) {
        clickButton(buttons, QDialogButtonBox::Ok);
    });
    QCOMPARE(seen.preselected, preselected);
    QCOMPARE(seen.windowTitle, windowTitle);
    QCOMPARE(seen.versionText, versionText);
    QCoreApplication::processEvents();

    if (restarts) {
        QCOMPARE(restart.events, QStringList({QStringLiteral("release"), QStringLiteral("start")}));
        QCOMPARE(QSettings().value(languageKey).toString(), QStringLiteral("zh_CN"));
    } else {
        QVERIFY(restart.events.isEmpty());
        QCOMPARE(QSettings().value(languageKey).toString(), stored);
        QVERIFY(window.isVisible());
    }
}

void SettingsDialogTest::cancelAfterChangingStoresNothing()
{
    for (const QString &stored : {QString(), QStringLiteral("ko_KR")}) {
        QFile::remove(settingsFile);
        if (!stored.isEmpty())
            QSettings().setValue(languageKey, stored);
        languageSettingChanged();
        const QByteArray before = storeBytes();

        StandaloneToolWindow window(PsdSlim);
        Restart restart;
        watchRestart(window, restart);
        window.show();
        runSettingsDialog(window, [](QComboBox *combo, QDialogButtonBox *buttons) {
            combo->setCurrentIndex(4);
            clickButton(buttons, QDialogButtonBox::Cancel);
        });
        QCoreApplication::processEvents();

        QVERIFY(restart.events.isEmpty());
        QCOMPARE(storeBytes(), before);
        QCOMPARE(QSettings().contains(languageKey), !stored.isEmpty());
        QVERIFY(window.isVisible());
    }
}

void SettingsDialogTest::newLanguageIsStoredAndProgramRestarts_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("expected");

    QTest::newRow("none stored, Japanese") << QString() << 2 << "ja_JP|ファイルを選択";
    QTest::newRow("English to Japanese") << "en_US" << 2 << "ja_JP|ファイルを選択";
    QTest::newRow("Korean to Simplified Chinese") << "ko_KR" << 0 << "zh_CN|选择文件";
}

// The full path of a language change inside a running event loop: the language reaches the
// store, the window closes with its geometry saved, the instance is released, the program is
// started again with this process's arguments, and the event loop ends. A new process, started
// at that moment or later, reads the new language.
void SettingsDialogTest::newLanguageIsStoredAndProgramRestarts()
{
    QFETCH(QString, stored);
    QFETCH(int, chosen);
    QFETCH(QString, expected);
    if (!stored.isEmpty())
        QSettings().setValue(languageKey, stored);
    languageSettingChanged();

    StandaloneToolWindow window(PsdSlim);
    Restart restart;
    watchRestart(window, restart);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    DialogDriver driver;
    QTimer::singleShot(0, &window, [&] {
        driver.run(
            &window,
            [chosen](QDialog *dialog) {
                auto *combo = dialog->findChild<QComboBox *>();
                auto *buttons = dialog->findChild<QDialogButtonBox *>();
                if (combo && buttons) {
                    combo->setCurrentIndex(chosen);
                    clickButton(buttons, QDialogButtonBox::Ok);
                }
            },
            [&] { window.showSettingsDialog(); });
    });
    // The quit request ends the loop; the guard only keeps a broken restart from hanging.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(60000);
    const int loopResult = QApplication::exec();
    guard.stop();

    QVERIFY(driver.found);
    QCOMPARE(loopResult, 0);
    QCOMPARE(restart.events, QStringList({QStringLiteral("release"), QStringLiteral("start")}));
    QCOMPARE(restart.program, QCoreApplication::applicationFilePath());
    QStringList startedWith;
    for (const char *path : startPaths)
        startedWith << QString::fromUtf8(path);
    QCOMPARE(restart.arguments, startedWith);
    QCOMPARE(restart.arguments, QCoreApplication::arguments().mid(1));

    // When the new process starts, this one has saved everything it will save: a later write
    // (the geometry, on close) could undo the new process's start-up repair of the store, and
    // the new process would come up in the old language.
    QCOMPARE(restart.probeAtStart, expected);
    QCOMPARE(storeBytes(), restart.storeAtStart);
    QVERIFY(!restart.windowVisibleAtStart);
    QVERIFY(!window.isVisible());
    QVERIFY(!QSettings().value(StandaloneToolWindow::geometrySettingsKey(PsdSlim))
                 .toByteArray()
                 .isEmpty());
    QCOMPARE(probeNewProcess(), expected);
}

void SettingsDialogTest::keepModificationDates_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<QString>("language");  // stored, or empty for the system's (English here)
    QTest::addColumn<QVariant>("stored");    // the setting before, when valid
    QTest::addColumn<bool>("check");         // what the box is set to
    QTest::addColumn<bool>("ok");            // OK, else Cancel
    QTest::addColumn<QString>("text");       // the box's text, "none" when there is no box
    QTest::addColumn<bool>("shown");         // the box's state when the dialog opened
    QTest::addColumn<QVariant>("expected");  // the setting after, when valid

    const QVariant none;
    QTest::newRow("off by default; OK leaves it unstored")
        << int(PsdSlim) << QString() << none << false << true << "Keep modification dates" << false << none;
    QTest::newRow("turned on") << int(PsdSlim) << QString() << none << true << true << "Keep modification dates"
                               << false << QVariant(true);
    QTest::newRow("turned off again") << int(PsdSlim) << "en_US" << QVariant(true) << false << true
                                      << "Keep modification dates" << true << QVariant(false);
    QTest::newRow("kept on") << int(PsdSlim) << "en_US" << QVariant(true) << true << true << "Keep modification dates"
                             << true << QVariant(true);
    QTest::newRow("cancelled") << int(PsdSlim) << QString() << none << true << false << "Keep modification dates"
                               << false << none;
    QTest::newRow("cancelled, on before") << int(PsdSlim) << QString() << QVariant(true) << false << false
                                          << "Keep modification dates" << true << QVariant(true);
    QTest::newRow("Simplified Chinese") << int(PsdSlim) << "zh_CN" << none << true << true << "保留修改日期" << false
                                        << QVariant(true);
    QTest::newRow("Traditional Chinese") << int(PsdSlim) << "zh_TW" << none << true << true << "保留修改日期" << false
                                         << QVariant(true);
    QTest::newRow("Japanese") << int(PsdSlim) << "ja_JP" << none << true << true << "更新日時を保持" << false
                              << QVariant(true);
    QTest::newRow("Korean") << int(PsdSlim) << "ko_KR" << none << true << true << "수정한 날짜 유지" << false
                            << QVariant(true);
    // The other tools rewrite no document in place: their dialog has no such box.
    QTest::newRow("layer export") << int(IntegratedTools::LayerExport) << QString() << none << true << true << "none"
                                  << false << none;
}

// "Keep modification dates": off unless stored, shown as stored, stored by OK only when changed,
// in the page's language.
void SettingsDialogTest::keepModificationDates()
{
    QFETCH(int, tool);
    QFETCH(QString, language);
    QFETCH(QVariant, stored);
    QFETCH(bool, check);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QFETCH(bool, shown);
    QFETCH(QVariant, expected);
    if (!language.isEmpty())
        QSettings().setValue(languageKey, language);
    languageSettingChanged();
    if (stored.isValid())
        QSettings().setValue(keepDatesKey, stored);
    const QByteArray before = storeBytes();

    StandaloneToolWindow window(static_cast<IntegratedTools::Tool>(tool));
    Restart restart;
    watchRestart(window, restart);
    window.show();
    KeepDatesBox box;
    runSettingsDialog(window, [&](QComboBox *combo, QDialogButtonBox *buttons) {
        if (auto *keep = combo->window()->findChild<QCheckBox *>(QStringLiteral("keepModificationDates"))) {
            box.text = keep->text();
            box.checked = keep->isChecked();
            box.translatedTip = !keep->toolTip().isEmpty()
                                && (language.startsWith(QLatin1String("zh"))
                                    || !keep->toolTip().contains(QStringLiteral("瘦身")));
            keep->setChecked(check);
        }
        clickButton(buttons, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
    });
    QCoreApplication::processEvents();

    QCOMPARE(box.text, text);
    if (text != QLatin1String("none")) {
        QCOMPARE(box.checked, shown);
        QVERIFY(box.translatedTip);
    }
    QCOMPARE(QSettings().contains(keepDatesKey), expected.isValid());
    if (expected.isValid())
        QCOMPARE(QSettings().value(keepDatesKey).toBool(), expected.toBool());
    // Nothing else changes: no restart, and an unchanged choice writes nothing at all.
    QVERIFY(restart.events.isEmpty());
    if (expected == stored)
        QCOMPARE(storeBytes(), before);
}

void SettingsDialogTest::languageChosenDuringARunWaitsForTheNextStart_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<bool>("runEndsWhileOpen");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("expectedStore");
    QTest::addColumn<bool>("restarts");

    const QString englishNote = QStringLiteral(
        "Files are being processed: the chosen language is saved and applies the next time the program starts.");
    QTest::newRow("during a run")
        << QString() << 0 << false << englishNote << "zh_CN" << false;
    QTest::newRow("during a run, English interface")
        << "en_US" << 2 << false
        << "Files are being processed: the chosen language is saved and applies the next time the program starts."
        << "ja_JP" << false;
    // Nothing runs any more when OK is pressed: the restart is safe again.
    QTest::newRow("run ended while the dialog was open")
        << QString() << 0 << true << englishNote << "zh_CN" << true;
}

// A restart during a run would leave the batch running out of sight in the ending process while
// the new window lists the same documents. So the choice is stored, the dialog says that it
// applies at the next start, and nothing restarts.
void SettingsDialogTest::languageChosenDuringARunWaitsForTheNextStart()
{
    QFETCH(QString, stored);
    QFETCH(int, chosen);
    QFETCH(bool, runEndsWhileOpen);
    QFETCH(QString, note);
    QFETCH(QString, expectedStore);
    QFETCH(bool, restarts);
    if (!stored.isEmpty())
        QSettings().setValue(languageKey, stored);
    languageSettingChanged();

    StandaloneToolWindow window(PsdSlim);
    Restart restart;
    watchRestart(window, restart);
    window.show();
    auto *page = dynamic_cast<IntegratedToolPage *>(window.centralWidget());
    QVERIFY(page);
    page->setRunning(true);

    const Observed seen = runSettingsDialog(window, [&](QComboBox *combo, QDialogButtonBox *buttons) {
        combo->setCurrentIndex(chosen);
        if (runEndsWhileOpen)
            page->setRunning(false);
        clickButton(buttons, QDialogButtonBox::Ok);
    });
    QCoreApplication::processEvents();

    QCOMPARE(seen.deferredNote, note);
    QCOMPARE(QSettings().value(languageKey).toString(), expectedStore);
    if (restarts) {
        QCOMPARE(restart.events, QStringList({QStringLiteral("release"), QStringLiteral("start")}));
    } else {
        QVERIFY(restart.events.isEmpty());
        QVERIFY(window.isVisible());
    }
}

int main(int argc, char **argv)
{
#ifdef Q_OS_WIN
    // The configuration folder cannot be redirected through the environment here; Qt's test
    // locations keep the user's own settings out of reach (in both processes).
    QStandardPaths::setTestModeEnabled(true);
#endif
    if (qEnvironmentVariableIsSet(probeVariable))
        return runProbe(argc, argv);
#ifdef Q_OS_WIN
    // The application object on Windows takes its arguments from the process's wide command line
    // when it is given the C runtime's own argv, and decodes any other argv in the ANSI code page,
    // which cannot spell the Chinese start path. So the test runs in a second process that has
    // the start paths as its real command line; the test options reach it in the environment.
    if (!qEnvironmentVariableIsSet(testOptionsVariable))
        return runWithStartPathsOnCommandLine(argc, argv);
#endif

    // A settings store of its own, where start-up would look for it.
    QTemporaryDir configuration;
    if (!configuration.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configuration.path()));

#ifdef Q_OS_WIN
    QApplication application(argc, argv);
    const QStringList testOptions =
        qEnvironmentVariable(testOptionsVariable).split(u'\n', Qt::SkipEmptyParts);
#else
    // The application sees the start paths as its arguments; the test options stay with
    // QTest.
    static std::vector<char *> applicationArguments;
    applicationArguments.push_back(argv[0]);
    for (const char *path : startPaths)
        applicationArguments.push_back(const_cast<char *>(path));
    applicationArguments.push_back(nullptr);
    static int applicationArgumentCount = int(applicationArguments.size()) - 1;
    QApplication application(applicationArgumentCount, applicationArguments.data());
#endif
    QCoreApplication::setOrganizationName(QStringLiteral("Folivra"));
    QCoreApplication::setApplicationName(QStringLiteral("Folivra"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FOLIVRA_VERSION));

    SettingsDialogTest test;
    test.settingsFile = configureSettingsStore();
    QTEST_SET_MAIN_SOURCE_PATH
#ifdef Q_OS_WIN
    return QTest::qExec(&test, testOptions);
#else
    return QTest::qExec(&test, argc, argv);
#endif
}

#include "tst_settingsdialog.moc"
