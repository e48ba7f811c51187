/*
 * Checks how a command line becomes the list of paths handed to the program, and how the self-test
 * option is recognised. The path tables hold placeholders, which receivedPaths() expands against a
 * scratch folder that initTestCase() fills with one file and one folder; whole lists are compared,
 * so order and repeats count. Another case changes the working folder of the process to check
 * relative names. The option cases need no files and pass their arguments on as written.
 */
#include "StartupArguments.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Arguments name files in a scratch folder through the placeholders {file}, {folder} and
// {missing}; the expected paths use the same placeholders.
class StartupArgumentsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void receivedPaths_data();
    void receivedPaths();
    void relativeNamesResolveAgainstWorkingFolder();
    void selfTestOption_data();
    void selfTestOption();

private:
    QTemporaryDir scratch;
    QString expand(QString text) const;
};

// Replaces a placeholder wherever it stands, so "/input:{file}" becomes "/input:" followed by the
// full path, while "Hollick" comes back unchanged.
QString StartupArgumentsTest::expand(QString text) const
{
    return text.replace(QStringLiteral("{file}"), scratch.filePath(QStringLiteral("Poster 海报.psd")))
        .replace(QStringLiteral("{folder}"), scratch.filePath(QStringLiteral("designs")))
        .replace(QStringLiteral("{missing}"), scratch.filePath(QStringLiteral("gone.psd")));
}

void StartupArgumentsTest::initTestCase()
{
    QVERIFY(scratch.isValid());
    QVERIFY(QDir(scratch.path()).mkdir(QStringLiteral("designs")));
    QFile file(scratch.filePath(QStringLiteral("Poster 海报.psd")));
    // Opening for writing creates the file, and its existence is all the cases need. The name
    // behind {missing} is never created.
    QVERIFY(file.open(QIODevice::WriteOnly));
}

void StartupArgumentsTest::receivedPaths_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");

    const QStringList none;
    QTest::newRow("no arguments") << none << none;
    // The argument names an existing file, so its position as the first argument is what keeps it
    // out of the result.
    QTest::newRow("program path never counts") << QStringList{"{file}"} << none;
    QTest::newRow("plain file") << QStringList{"Hollick", "{file}"} << QStringList{"{file}"};
    QTest::newRow("folder kept unexpanded") << QStringList{"Hollick", "{folder}"} << QStringList{"{folder}"};
    QTest::newRow("lower-case prefix") << QStringList{"Hollick", "/input:{file}"} << QStringList{"{file}"};
    QTest::newRow("upper-case prefix") << QStringList{"Hollick", "/INPUT:{file}"} << QStringList{"{file}"};
    QTest::newRow("mixed-case prefix") << QStringList{"Hollick", "/Input:{folder}"} << QStringList{"{folder}"};
    QTest::newRow("prefix alone dropped") << QStringList{"Hollick", "/input:"} << none;
    // With one prefix taken off, "/input:" still stands before the path, and that text names
    // nothing that exists.
    QTest::newRow("prefix removed once only") << QStringList{"Hollick", "/input:/input:{file}"} << none;
    // The space must not be trimmed: without it the rest would be the path of an existing file and
    // would be accepted.
    QTest::newRow("prefix with a space is no prefix") << QStringList{"Hollick", "/input: {file}"} << none;
    QTest::newRow("missing file dropped") << QStringList{"Hollick", "{missing}", "/input:{missing}"} << none;
    QTest::newRow("duplicates and order kept")
        << QStringList{"Hollick", "{folder}", "{file}", "/input:{file}", "{missing}"}
        << QStringList{"{folder}", "{file}", "{file}"};
    // The option drops out and the file after it stays, so a caller can pass the full command line
    // without removing the option first.
    QTest::newRow("self-test option is just a missing name here")
        << QStringList{"Hollick", "--standalone-self-test", "{file}"} << QStringList{"{file}"};
}

void StartupArgumentsTest::receivedPaths()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    // QFETCH made local copies, so expanding in place leaves the table rows alone.
    for (QString &argument : arguments)
        argument = expand(argument);
    for (QString &path : expected)
        path = expand(path);
    QCOMPARE(collectReceivedPaths(arguments), expected);
}

void StartupArgumentsTest::relativeNamesResolveAgainstWorkingFolder()
{
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(scratch.path()));
    // The first name goes into "designs" and back out, and the expected path has no ".." left in
    // it. "gone.psd" does not exist in the working folder and is dropped.
    const QStringList received = collectReceivedPaths(
        {QStringLiteral("Hollick"), QStringLiteral("designs/../Poster 海报.psd"),
         QStringLiteral("/input:designs"), QStringLiteral("gone.psd")});
    // Put back before the comparisons: a failing QCOMPARE returns at once and would leave later
    // cases in the scratch folder.
    QDir::setCurrent(previous);

    const QStringList expected = {scratch.filePath(QStringLiteral("Poster 海报.psd")),
                                  scratch.filePath(QStringLiteral("designs"))};
    QCOMPARE(received, expected);
    for (const QString &path : received)
        QVERIFY(QDir::isAbsolutePath(path));
}

void StartupArgumentsTest::selfTestOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("selfTest");
    QTest::newRow("alone") << QStringList{"Hollick", "--standalone-self-test"} << true;
    // Neither the position of the option nor names of files that do not exist around it make a
    // difference.
    QTest::newRow("among paths") << QStringList{"Hollick", "a.psd", "--standalone-self-test", "b.psd"} << true;
    // The option has to match a whole argument, letter case included, unlike the "/input:" prefix,
    // which the rows above accept in lower, upper and mixed case.
    QTest::newRow("other letter case") << QStringList{"Hollick", "--Standalone-Self-Test"} << false;
    QTest::newRow("part of an argument") << QStringList{"Hollick", "--standalone-self-test=1"} << false;
    QTest::newRow("with input prefix") << QStringList{"Hollick", "/input:--standalone-self-test"} << false;
    QTest::newRow("none") << QStringList{"Hollick"} << false;
}

void StartupArgumentsTest::selfTestOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, selfTest);
    QCOMPARE(hasSelfTestOption(arguments), selfTest);
}

QTEST_GUILESS_MAIN(StartupArgumentsTest)
#include "tst_startuparguments.moc"
