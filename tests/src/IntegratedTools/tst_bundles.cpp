// The resource bundles as the window program carries them: the tool and header icons, the
// release history and the embedded worker.

#include "FolivraVersion.h"
#include "IntegratedTools.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QResource>
#include <QStandardPaths>
#include <QIcon>
#include <QTemporaryDir>
#include <QTest>

using namespace IntegratedTools;

class TestBundles : public QObject
{
    Q_OBJECT

private slots:
    void toolIcons_data();
    void toolIcons();
    void headerIcons();
    void releaseHistory();
    void embeddedWorker();
};

void TestBundles::toolIcons_data()
{
    QTest::addColumn<int>("tool");
    QTest::newRow("image-resize") << 0;
    QTest::newRow("zuv-evir") << 1;
    QTest::newRow("layer-export") << 2;
}

void TestBundles::toolIcons()
{
    QFETCH(int, tool);
    const QImage icon(toolIconResource(static_cast<Tool>(tool)));
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.size(), QSize(512, 512));
    QVERIFY(icon.hasAlphaChannel());
}

void TestBundles::headerIcons()
{
    // Rendered at build time at the size the window shows them, and at twice that.
    const struct { const char *name; int size; } icons[] = {
        { "nav-options", 17 }, { "nav-help", 17 }, { "checkbox-check", 16 },
    };
    for (const auto &icon : icons) {
        const QString base = QStringLiteral(":/branding/assets/dossier-icons/") + QString::fromLatin1(icon.name);
        const QImage image(base + QStringLiteral(".png"));
        const QImage image2x(base + QStringLiteral("@2x.png"));
        QCOMPARE(image.size(), QSize(icon.size, icon.size));
        QCOMPARE(image2x.size(), QSize(2 * icon.size, 2 * icon.size));
        QVERIFY2(image.hasAlphaChannel(), icon.name);
        // Something was drawn: not every pixel is transparent.
        bool drawn = false;
        for (int y = 0; y < image2x.height() && !drawn; ++y)
            for (int x = 0; x < image2x.width() && !drawn; ++x)
                drawn = qAlpha(image2x.pixel(x, y)) > 0;
        QVERIFY2(drawn, icon.name);
        // QIcon finds the 2x image by its name, for high-density screens.
        const QIcon qicon(base + QStringLiteral(".png"));
        QVERIFY(!qicon.isNull());
    }
}

void TestBundles::releaseHistory()
{
    QFile file(QStringLiteral(":/docs/release-history.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(document.isObject());
}

void TestBundles::embeddedWorker()
{
#ifndef HOLLICK_BUILT_WORKER
    QSKIP("the worker is not part of this build");
#else
    const QResource resource(embeddedHelperResourcePath());
    QVERIFY(resource.isValid());
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);

    QFile built(QStringLiteral(HOLLICK_BUILT_WORKER));
    QVERIFY(built.open(QIODevice::ReadOnly));
    QCOMPARE(resource.size(), built.size());
    QVERIFY(resource.uncompressedData() == built.readAll());

    // Extracted into a sandbox, it is the worker: started without a job it exits with 2.
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
#ifdef Q_OS_WIN
    // Windows takes the per-user folders from the system: Qt's test locations keep the user's
    // own out of reach, under an organisation name no other test uses.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Folivra-bundles"));
    QCoreApplication::setApplicationName(QStringLiteral("Folivra"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FOLIVRA_VERSION));
    const QString components = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
            + QStringLiteral("/components/" FOLIVRA_VERSION);
    QDir(components).removeRecursively();
    const QString path = helperExecutablePath(PsdSlim);
    QCOMPARE(path, components + QStringLiteral("/Tamsley.exe"));
#else
    qputenv("XDG_DATA_HOME", QFile::encodeName(sandbox.path()));
    QCoreApplication::setOrganizationName(QStringLiteral("Folivra"));
    QCoreApplication::setApplicationName(QStringLiteral("Folivra"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FOLIVRA_VERSION));
    const QString path = helperExecutablePath(PsdSlim);
    QCOMPARE(path, sandbox.filePath(QStringLiteral("Folivra/Folivra/components/" FOLIVRA_VERSION "/Tamsley.exe")));
#endif
    QCOMPARE(QFileInfo(path).size(), built.size());
    QProcess worker;
    worker.start(path, {});
    QVERIFY(worker.waitForFinished(30000));
    QCOMPARE(worker.exitStatus(), QProcess::NormalExit);
    QCOMPARE(worker.exitCode(), 2);
#ifdef Q_OS_WIN
    QDir(components).removeRecursively();
#endif
#endif
}

QTEST_MAIN(TestBundles)
#include "tst_bundles.moc"
