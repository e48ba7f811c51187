// A whole slimming run through the page with the real worker, extracted from the resource bundle
// this test carries exactly like the program does, on generated documents: two batches at once,
// one document that cannot be read.

#include "FolivraVersion.h"
#include "IntegratedToolPage.h"
#include "Localisation.h"
#include "PageTestSupport.h"
#include "RunTestSupport.h"
#include "SlimmingBatchRunner.h"
#include "ToolDropTree.h"
#include "psd/document.h"
#include "psd_builder.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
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
    void scanFiguresAreTheRunsSavings();
    void keptModificationDates();
    void runInEachLanguage_data();
    void runInEachLanguage();

private:
    TestSupport::Sandbox sandbox;
    QTemporaryDir documents;
};

void SlimmingEndToEndTest::initTestCase()
{
    // Two batches at once, whatever the machine's cores.
    qputenv("FOLIVRA_SLIMMING_PROCESSES", "2");
    QVERIFY(documents.isValid());
    // The worker is extracted into a fresh application data folder (the sandbox's data home).
    QVERIFY(sandbox.enter());
    PageTest::setLanguage(QStringLiteral("zh_CN"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FOLIVRA_VERSION));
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

    // The list holds the documents in the folder walk's order; each row shows its own document's
    // result: the unreadable one failed, with the worker's reason as the row's tool tip.
    const qsizetype brokenPosition = page.selectedPaths.indexOf(paths.at(broken));
    QVERIFY(brokenPosition >= 0);
    QStringList expectedStatuses;
    for (qsizetype position = 0; position < count; ++position)
        expectedStatuses << (position == brokenPosition ? QStringLiteral("失败") : QStringLiteral("已完成"));
    QCOMPARE(RunTest::rowStatuses(page), expectedStatuses);
    for (int row = 0; row < count; ++row) {
        const QString toolTip = page.fileList->topLevelItem(row)->toolTip(3);
        if (row == brokenPosition)
            QVERIFY2(toolTip.startsWith(QStringLiteral("处理失败：doc%1.psd（").arg(broken)), qPrintable(toolTip));
        else
            QVERIFY2(toolTip.startsWith(QStringLiteral("处理前 ")), qPrintable(toolTip));
    }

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
    // The 25 documents, of about one size, spread over the two workers: 13 and 12, or 12 and 13
    // as their sizes tip it.
    static const QRegularExpression batchLine(
        QStringLiteral("^开始瘦身批次：第 (\\d+)-(\\d+) 项，共 25 项。$"));
    QList<int> batchBounds;
    for (const QString &line : log) {
        const QRegularExpressionMatch match = batchLine.match(line);
        if (match.hasMatch())
            batchBounds << match.captured(1).toInt() << match.captured(2).toInt();
    }
    QCOMPARE(batchBounds.size(), 4);
    QCOMPARE(batchBounds.at(0), 1);
    QVERIFY2(batchBounds.at(1) == 12 || batchBounds.at(1) == 13,
             qPrintable(QString::number(batchBounds.at(1))));
    QCOMPARE(batchBounds.at(2), batchBounds.at(1) + 1);
    QCOMPARE(batchBounds.at(3), 25);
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

// The background scan with the real worker: each figure is what the run then saves, a clean
// document is left out of the run, and the replaced documents are scanned again as clean.
void SlimmingEndToEndTest::scanFiguresAreTheRunsSavings()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QStringList paths;
    for (int i = 0; i < 4; ++i) {
        fixtures::doc_spec desc = documentSpec(i);
        if (i == 2) {
            fixtures::xmp_spec clean;
            clean.ancestors = 0;
            clean.history = 0;
            desc.xmp = fixtures::xmp_packet(clean);
        }
        const QString path = folder.filePath(QStringLiteral("scan%1.psd").arg(i));
        fixtures::write_document(desc, path.toStdString());
        paths << path;
    }
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(paths, false);
    const auto known = [&page] {
        for (int row = 0; row < page.fileList->topLevelItemCount(); ++row) {
            if (page.fileList->topLevelItem(row)->text(4) == QStringLiteral("—"))
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(known(), 60000);
    QList<IntegratedToolPage::ScanResult> figures;
    QList<qint64> sizesBefore;
    for (const QString &path : std::as_const(paths)) {
        figures << page.scanResultOf(path);
        sizesBefore << QFileInfo(path).size();
    }
    QCOMPARE(figures.at(2).state, IntegratedToolPage::ScanState::Clean);
    QCOMPARE(page.fileList->topLevelItem(2)->text(4), QStringLiteral("无需清理"));

    RunTest::MessageBoxAnswerer answerer;
    page.startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        RunTest::logLines(page).constLast().startsWith(QStringLiteral("瘦身任务结束：")), 60000);
    QVERIFY(RunTest::logLines(page).contains(
        QStringLiteral("跳过 1 个扫描确认无需清理的文件（未改动）。")));
    for (int i = 0; i < paths.size(); ++i) {
        if (i == 2)
            continue;
        QCOMPARE(figures.at(i).state, IntegratedToolPage::ScanState::Removable);
        // Where the new file shares the old one's extents a run may save up to a block less; but
        // these documents of a few KiB are far below the size from which it does, on any file
        // system: the figure is exact.
        const qint64 saved = sizesBefore.at(i) - QFileInfo(paths.at(i)).size();
        QVERIFY2(saved == figures.at(i).bytesRemovable,
                 qPrintable(QStringLiteral("%1: scan %2, saved %3")
                                .arg(paths.at(i))
                                .arg(figures.at(i).bytesRemovable)
                                .arg(saved)));
    }
    QCOMPARE(QFileInfo(paths.at(2)).size(), sizesBefore.at(2));
    QCOMPARE(RunTest::rowStatuses(page),
             (QStringList{QStringLiteral("已完成"), QStringLiteral("已完成"), QStringLiteral("无需清理"),
                          QStringLiteral("已完成")}));
    QTRY_VERIFY_WITH_TIMEOUT(known(), 60000);
    for (const QString &path : std::as_const(paths))
        QCOMPARE(page.scanResultOf(path).state, IntegratedToolPage::ScanState::Clean);
}

// With "Keep modification dates" set, the job carries it: every slimmed document keeps its time.
// The scan after the run still sees each one as changed (its size is new), scans it again as
// clean, and a second run leaves them all out.
void SlimmingEndToEndTest::keptModificationDates()
{
    QSettings().setValue(QLatin1String(keepModificationDatesKey), true);
    const auto unset = qScopeGuard([] { QSettings().remove(QLatin1String(keepModificationDatesKey)); });
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QStringList paths;
    QList<qint64> sizesBefore;
    const QDateTime old(QDate(2019, 3, 4), QTime(5, 6, 7, 123), Qt::UTC);
    for (int i = 0; i < 3; ++i) {
        const QString path = folder.filePath(QStringLiteral("kept%1.psd").arg(i));
        fixtures::write_document(documentSpec(i), path.toStdString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
        file.close();
        paths << path;
        sizesBefore << QFileInfo(path).size();
    }
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(paths, false);
    const auto scanned = [&page, &paths](IntegratedToolPage::ScanState state) {
        for (const QString &path : paths) {
            if (page.scanResultOf(path).state != state)
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(scanned(IntegratedToolPage::ScanState::Removable), 60000);

    RunTest::MessageBoxAnswerer answerer;
    page.startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        RunTest::logLines(page).constLast().startsWith(QStringLiteral("瘦身任务结束：")), 60000);
    QCOMPARE(RunTest::rowStatuses(page),
             (QStringList{QStringLiteral("已完成"), QStringLiteral("已完成"), QStringLiteral("已完成")}));
    for (int i = 0; i < paths.size(); ++i) {
        const QFileInfo info(paths.at(i));
        QCOMPARE(info.fileTime(QFileDevice::FileModificationTime).toUTC(), old);
        QVERIFY(info.size() < sizesBefore.at(i));
    }
    // Scanned again although the time is the one of the first scan.
    QTRY_VERIFY_WITH_TIMEOUT(scanned(IntegratedToolPage::ScanState::Clean), 60000);

    page.startButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(
        RunTest::logLinesStartingWith(page, QStringLiteral("瘦身任务结束：")).size(), 2, 60000);
    QVERIFY2(RunTest::logLines(page).contains(QStringLiteral("跳过 3 个扫描确认无需清理的文件（未改动）。")),
             qPrintable(RunTest::logLines(page).join(u'\n')));
}

// A run of five documents, one of them damaged, in each language other than the source language:
// whatever the page shows (row statuses and tool tips, times, status line, run log) is in that
// language, with the worker's messages put into it too.
void SlimmingEndToEndTest::runInEachLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("done");
    QTest::addColumn<QString>("failed");
    QTest::addColumn<QString>("failurePrefix");
    QTest::newRow("en_US") << "en_US" << "Done" << "Failed" << "Failed: ";
    QTest::newRow("ja_JP") << "ja_JP" << "完了" << "失敗" << "処理に失敗しました：";
    QTest::newRow("ko_KR") << "ko_KR" << "완료" << "실패" << "처리 실패: ";
    QTest::newRow("zh_TW") << "zh_TW" << "已完成" << "失敗" << "處理失敗：";
}

void SlimmingEndToEndTest::runInEachLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, done);
    QFETCH(QString, failed);
    QFETCH(QString, failurePrefix);
    PageTest::setLanguage(language);
    const auto restore = qScopeGuard([] { PageTest::setLanguage(QStringLiteral("zh_CN")); });

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QStringList paths;
    for (int i = 0; i < 5; ++i) {
        const QString path = folder.filePath(QStringLiteral("doc%1.psd").arg(i));
        if (i == 3) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("8BPS\0\1not a document at all", 28);
        } else {
            fixtures::write_document(documentSpec(i), path.toStdString());
        }
        paths << path;
    }
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(paths, false);
    RunTest::MessageBoxAnswerer answerer;
    page.startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(page.startButton->isEnabled(), 60000);

    QStringList statuses;
    for (const QString &path : std::as_const(paths))
        statuses << (path == paths.at(3) ? failed : done);
    QCOMPARE(RunTest::rowStatuses(page), statuses);
    const int failedRow = int(page.selectedPaths.indexOf(paths.at(3)));
    const QString toolTip = page.fileList->topLevelItem(failedRow)->toolTip(3);
    QVERIFY2(toolTip.startsWith(failurePrefix + QStringLiteral("doc3.psd")), qPrintable(toolTip));

    // Characters of Simplified Chinese that none of the other languages writes; in English and
    // Korean, no Han character at all.
    static const QRegularExpression simplifiedOnly(QStringLiteral("[处项节务结败时间优层删检读写]"));
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    const bool noHan = language == QLatin1String("en_US") || language == QLatin1String("ko_KR");
    QStringList shown = RunTest::logLines(page);
    shown << page.statusLabel->text() << page.elapsedLabel->text() << page.remainingLabel->text()
          << page.startButton->text() << toolTip << statuses;
    for (const QString &text : std::as_const(shown)) {
        QVERIFY2(!text.contains(simplifiedOnly), qPrintable(text));
        if (noHan)
            QVERIFY2(!text.contains(han), qPrintable(text));
    }
}

QTEST_MAIN(SlimmingEndToEndTest)
#include "tst_slimmingendtoend.moc"
