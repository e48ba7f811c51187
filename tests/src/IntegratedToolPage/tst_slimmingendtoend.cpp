// A whole slimming run through the page with the real worker, extracted from the resource bundle
// this test carries exactly like the program does, on generated documents: two batches, one
// document that cannot be read.

#include "IntegratedToolPage.h"
#include "Localisation.h"
#include "PageTestSupport.h"
#include "RunTestSupport.h"
#include "ToolDropTree.h"
#include "psd/document.h"
#include "psd_builder.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

fixtures::doc_spec documentSpec(int index)
{
    fixtures::doc_spec desc;
    desc.width = 8 + index;
    desc.height = 6;
    fixtures::xmp_spec xmp;
    xmp.ancestors = 40 + index;
    xmp.history = 12;
    desc.xmp = fixtures::xmp_packet(xmp);
    fixtures::layer_spec group;
    group.name = "Gruppe " + std::to_string(index);
    group.kind = fixtures::layer_spec::kind::group;
    group.blend = "pass";
    fixtures::layer_spec inner;
    inner.name = "Innen";
    group.children.push_back(inner);
    fixtures::layer_spec top;
    top.name = "Oben";
    top.opacity = 128;
    desc.layers = {group, top};
    return desc;
}

} // namespace

class SlimmingEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void twoBatchesWithTheRealWorker();

private:
    QTemporaryDir settingsFolder;
    QTemporaryDir dataHome;
    QTemporaryDir documents;
};

void SlimmingEndToEndTest::initTestCase()
{
    QVERIFY(settingsFolder.isValid());
    QVERIFY(dataHome.isValid());
    QVERIFY(documents.isValid());
    PageTest::useSettingsFolder(settingsFolder);
    PageTest::setLanguage(QStringLiteral("zh_CN"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.36"));
    // The worker is extracted into a fresh application data folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    QVERIFY(QFile::exists(QStringLiteral(":/standalone-helper/Tamsley.exe")));
}

void SlimmingEndToEndTest::twoBatchesWithTheRealWorker()
{
    constexpr int count = 25;
    constexpr int broken = 22;
    QStringList paths;
    QList<qint64> sizesBefore;
    for (int i = 0; i < count; ++i) {
        const QString path = documents.filePath(QStringLiteral("doc%1.psd").arg(i, 2, 10, QLatin1Char('0')));
        if (i == broken) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("8BPS\0\1not a document at all", 28);
        } else {
            fixtures::write_document(documentSpec(i), path.toStdString());
        }
        paths << path;
        sizesBefore << QFileInfo(path).size();
    }

    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths({documents.path()}, true);
    QCOMPARE(page.selectedPaths.size(), count);
    RunTest::MessageBoxAnswerer answerer;
    page.startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        RunTest::logLines(page).constLast().startsWith(QStringLiteral("瘦身任务结束：")), 120000);
    QVERIFY(answerer.seen.isEmpty());

    // The worker was written into the versioned components folder and run from there.
    const QFileInfo extracted(QDir(RunTest::slimmingWorkerFolder()).filePath(QStringLiteral("Tamsley.exe")));
    QVERIFY(extracted.isFile());
    QCOMPARE(extracted.size(), QFile(QStringLiteral(":/standalone-helper/Tamsley.exe")).size());

    // The list holds the documents in the folder walk's order; the batch with the unreadable
    // one ends with a failure for all its rows (the worker reports per batch), the other one
    // is complete.
    const qsizetype brokenPosition = page.selectedPaths.indexOf(paths.at(broken));
    QVERIFY(brokenPosition >= 0);
    QStringList expectedStatuses;
    for (qsizetype position = 0; position < count; ++position) {
        const bool sameBatch = (position < 20) == (brokenPosition < 20);
        expectedStatuses << (sameBatch ? QStringLiteral("已结束，详见日志") : QStringLiteral("已完成"));
    }
    QCOMPARE(RunTest::rowStatuses(page), expectedStatuses);

    qint64 saved = 0;
    for (int i = 0; i < count; ++i) {
        if (i == broken)
            continue;
        const QString path = paths.at(i);
        saved += sizesBefore.at(i) - QFileInfo(path).size();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(!bytes.contains("DocumentAncestors"), qPrintable(path));
        QVERIFY2(!bytes.contains("xmpMM:History"), qPrintable(path));
        QVERIFY2(bytes.contains("xmpMM:InstanceID"), qPrintable(path));

        // The slimmed document opens and keeps its canvas and layer tree.
        std::unique_ptr<psd::document> document;
        try {
            document = psd::document::open_file(path.toStdString());
        } catch (const std::exception &error) {
            QFAIL(qPrintable(QStringLiteral("%1: %2").arg(path, QString::fromUtf8(error.what()))));
        }
        const fixtures::doc_spec desc = documentSpec(i);
        QCOMPARE(document->file_header().width, desc.width);
        QCOMPARE(document->file_header().height, desc.height);
        QCOMPARE(document->file_header().depth, desc.depth);
        QCOMPARE(document->file_header().color_mode, desc.color_mode);
        const std::vector<psd::layer> &layers = document->layers();
        QCOMPARE(layers.size(), size_t(2));
        QCOMPARE(layers.at(0).name, desc.layers.at(0).name);
        QVERIFY(layers.at(0).is_group());
        QCOMPARE(layers.at(0).children.size(), size_t(1));
        QCOMPARE(layers.at(0).children.at(0).name, std::string("Innen"));
        QCOMPARE(layers.at(1).name, std::string("Oben"));
        QCOMPARE(layers.at(1).opacity, 128);
    }
    QVERIFY(saved > 0);
    // The unreadable document is left exactly as it was, and nothing is left behind.
    QCOMPARE(QFileInfo(paths.at(broken)).size(), sizesBefore.at(broken));
    const QStringList leftovers = QDir(documents.path()).entryList({QStringLiteral("*.psdslim_*")},
                                                                   QDir::Files | QDir::Hidden);
    QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(QLatin1Char(' '))));

    const QStringList log = RunTest::logLines(page);
    QCOMPARE(log.count(QStringLiteral("开始瘦身批次：第 1-20 项，共 25 项。")), 1);
    QCOMPARE(log.count(QStringLiteral("开始瘦身批次：第 21-25 项，共 25 项。")), 1);
    const auto startsWith = [&log](const QString &prefix) {
        return std::count_if(log.cbegin(), log.cend(),
                             [&prefix](const QString &line) { return line.startsWith(prefix); });
    };
    QCOMPARE(int(startsWith(QStringLiteral("已完成："))), count - 1);
    QCOMPARE(int(startsWith(QStringLiteral("处理失败：doc%1.psd（").arg(broken))), 1);
    QCOMPARE(int(startsWith(QStringLiteral("本批完成："))), 2);
    QCOMPARE(int(startsWith(QStringLiteral("瘦身后台异常结束"))), 0);
    QCOMPARE(log.constLast(),
             QStringLiteral("瘦身任务结束：完成 24 项，失败 1 项，累计节省 %1。")
                 .arg(sizeLocale().formattedDataSize(saved, 2, QLocale::DataSizeIecFormat)));
    QCOMPARE(page.statusLabel->text(), QStringLiteral("处理完成，1 项失败"));
    QCOMPARE(page.progressBar->maximum(), count * 100);
    QCOMPARE(page.progressBar->value(), count * 100);
    QCOMPARE(page.remainingLabel->text(), QStringLiteral("剩余时间：00:00:00"));
    QVERIFY(page.startButton->isEnabled());
    QVERIFY(!page.tickTimer->isActive());
}

QTEST_MAIN(SlimmingEndToEndTest)
#include "tst_slimmingendtoend.moc"
