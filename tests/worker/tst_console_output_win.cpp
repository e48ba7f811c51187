// The command line's output on Windows: in a console it is written as UTF-16 (WriteConsoleW), so
// that names outside the console's code page show as they are; redirected to a file or a pipe it
// is UTF-8, which scripts read whatever the system's code page.
#include "psd_builder.h"
#include "worker_test_files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include "psd/windows_api.h"

namespace {

// A name outside every ANSI code page at once: Chinese, Korean and a dash.
const QString documentName = QStringLiteral("海报 – 포스터.psd");

QString tamsley() { return QStringLiteral(TAMSLEY_PATH); }

// The characters of `text` without white space and with runs of one character taken once: a
// console may give a wide character two cells, and lines are padded with spaces.
QString squeezed(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c.isSpace()) continue;
        if (!out.isEmpty() && out.back() == c) continue;
        out.append(c);
    }
    return out;
}

}  // namespace

class ConsoleOutputTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void redirectedOutputIsUtf8();
    void consoleShowsTheNames();

private:
    QTemporaryDir folder;
    QString document;
};

void ConsoleOutputTest::initTestCase() {
    QVERIFY(folder.isValid());
    if (tamsley().isEmpty() || !QFile::exists(tamsley())) QSKIP("the command line is not built here");
    fixtures::doc_spec desc;
    fixtures::xmp_spec xmp;
    xmp.ancestors = 12;
    xmp.history = 3;
    desc.xmp = fixtures::xmp_packet(xmp);
    document = QDir(folder.path()).filePath(documentName);
    // Through Qt: the fixture writer's streams take narrow paths.
    worker_test::writeAll(document, fixtures::build_document(desc));
    QVERIFY(QFile::exists(document));
}

void ConsoleOutputTest::redirectedOutputIsUtf8() {
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("scan"), document}, QStringList{QStringLiteral("scan"), QStringLiteral("--json"), document}}) {
        QProcess process;
        process.start(tamsley(), arguments);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        const QByteArray out = process.readAllStandardOutput();
        // The name as UTF-8 bytes, never in a code page (JSON keeps them as they are too).
        QVERIFY2(out.contains(documentName.toUtf8()), out.constData());
        // Nothing of a progress bar when standard error is not a console.
        QVERIFY2(!process.readAllStandardError().contains('\r'), "progress bar written to a pipe");
    }
}

void ConsoleOutputTest::consoleShowsTheNames() {
    // A console of this test's own, which the worker inherits; what it writes is read back from
    // the console's screen buffer.
    FreeConsole();
    if (!AllocConsole()) QSKIP("no console can be created here");
    const auto release = qScopeGuard([] { FreeConsole(); });
    const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    QVERIFY(screen != INVALID_HANDLE_VALUE);
    const auto closeScreen = qScopeGuard([screen] { CloseHandle(screen); });
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screen, &info)) QSKIP("this console has no screen buffer to read back");

    std::wstring command = L"\"" + QDir::toNativeSeparators(tamsley()).toStdWString() + L"\" scan \"" +
                           QDir::toNativeSeparators(document).toStdWString() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    QVERIFY(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child));
    QCOMPARE(WaitForSingleObject(child.hProcess, 60000), DWORD(WAIT_OBJECT_0));
    DWORD exitCode = 1;
    GetExitCodeProcess(child.hProcess, &exitCode);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    QCOMPARE(exitCode, DWORD(0));

    QVERIFY(GetConsoleScreenBufferInfo(screen, &info));
    const DWORD cells = DWORD(info.dwSize.X) * DWORD(info.dwSize.Y);
    std::wstring text(cells, L' ');
    DWORD read = 0;
    QVERIFY(ReadConsoleOutputCharacterW(screen, text.data(), cells, COORD{0, 0}, &read));
    text.resize(read);
    const QString shown = QString::fromStdWString(text);
    QVERIFY2(squeezed(shown).contains(squeezed(documentName)), qPrintable(shown.simplified()));
}

QTEST_MAIN(ConsoleOutputTest)
#include "tst_console_output_win.moc"
