// Figures of the slimming page for the archive benchmark; see the header.

#include "PageTimingProbe.h"

#include "BackgroundScanner.h"
#include "RunHost.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPixmap>
#include <QWidget>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <utility>

namespace {

// Measures how long listing, scanning and a slimming run keep the window's thread busy and appends
// the figures as text lines to a file. A short repeating timer drives tick(), which takes a late
// arrival as a long turn of the event loop and notices when the scan and then the run have ended.
// listed() must come first: it starts the phase clock, and until then ticks and slow events write
// nothing. Environment variables choose whether a run is started, whether single events are timed
// and when the program quits.
constexpr int tickMilliseconds = 5;

} // namespace

// Returns null unless the variable names an output file. Otherwise the probe becomes a child of
// the host widget, which deletes it.
PageTimingProbe *PageTimingProbe::createFor(RunHost &host, std::function<void()> start)
{
    const QString file = qEnvironmentVariable("FOLIVRA_PAGE_TIMINGS");
    if (file.isEmpty())
        return nullptr;
    return new PageTimingProbe(host, std::move(start), file);
}

PageTimingProbe::PageTimingProbe(RunHost &host, std::function<void()> start,
                                 const QString &file)
    : QObject(host.hostWidget()), host(host), startProcessing(std::move(start)), fileName(file)
{
    startRun = qEnvironmentVariableIntValue("FOLIVRA_PAGE_TIMINGS_RUN") == 1;
    quitAfterListing = qEnvironmentVariableIntValue("FOLIVRA_PAGE_TIMINGS_QUIT") == 1;
    sinceStart.start();
    auto *timer = new QTimer(this);
    timer->setInterval(tickMilliseconds);
    connect(timer, &QTimer::timeout, this, [this] { tick(); });
    timer->start();
    // The large-run question and any other box a run asks are answered with Yes.
    auto *answer = new QTimer(this);
    answer->setInterval(50);
    // A message box runs its own event loop, so this timer still fires while the run waits for the
    // answer.
    connect(answer, &QTimer::timeout, this, [this] {
        if (!startRun)
            return;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->isVisible()) {
                if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                    yes->click();
                else if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                    ok->click();
            }
        }
    });
    answer->start();

    timeEvents = qEnvironmentVariableIntValue("FOLIVRA_PAGE_TIMINGS_EVENTS") == 1;
    if (timeEvents) {
        qApp->installEventFilter(this);
        // Waiting for events ends the one being handled.
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                    [this] { endEvent(); });
    }
}

// An event's time runs until the next event arrives or the loop is about to wait. An event
// delivered inside another's handler therefore ends the outer one's measurement, and the rest of
// that handler counts for the inner event. Returning false lets each event go on to its receiver.
bool PageTimingProbe::eventFilter(QObject *receiver, QEvent *event)
{
    // Events of other threads are not the window's turns.
    if (receiver->thread() != thread())
        return false;
    endEvent();
    // The name is copied now because the receiver may be deleted before endEvent() writes it.
    eventReceiver = QByteArray(receiver->metaObject()->className()) + '/'
        + receiver->objectName().toUtf8();
    eventType = int(event->type());
    eventProcessor = processorMilliseconds();
    sinceEvent.start();
    return false;
}

void PageTimingProbe::endEvent()
{
    if (!sinceEvent.isValid())
        return;
    const qint64 took = sinceEvent.elapsed();
    // Without this, the time spent waiting for the next event would count as part of this one.
    sinceEvent.invalidate();
    if (took <= 20 || !listedOnce)
        return;
    const char *phaseName = host.isRunning() ? "run" : "scan";
    writeLine("slow_event " + QByteArray::number(took) + " cpu="
              + QByteArray::number(processorMilliseconds() - eventProcessor) + ' ' + phaseName
              + ' ' + eventReceiver + " type=" + QByteArray::number(eventType));
}

void PageTimingProbe::listed()
{
    if (listedOnce)
        return;
    listedOnce = true;
    write("listed_ms", sinceStart.elapsed());
    write("rss_kib", residentKibibytes());
    phase.start();
    phaseProcessor = processorMilliseconds();
    if (quitAfterListing)
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void PageTimingProbe::tick()
{
    // The turn is the delay beyond the interval: 65 ms since the last tick gives 60, which is
    // above 50 and gets its own line.
    const qint64 turn = sinceTick.isValid() ? sinceTick.elapsed() - tickMilliseconds : 0;
    sinceTick.start();
    qint64 running = 0;
    qint64 queued = 0;
    const bool scheduleKnown = timeEvents && threadSchedule(&running, &queued);
    const qint64 turnRunning = running - tickRunning;
    const qint64 turnQueued = queued - tickQueued;
    // Updated before listing too, so the first reported difference covers one tick and not the
    // thread's whole life.
    tickRunning = running;
    tickQueued = queued;
    if (!listedOnce)
        return;
    // Each long turn with its moment, to tell a single one (a start) from a recurring one.
    if (turn > 50) {
        write(host.isRunning() ? "long_run_turn_at_ms" : "long_turn_at_ms", phase.elapsed());
        if (scheduleKnown) {
            write(host.isRunning() ? "long_run_turn_cpu_ms" : "long_turn_cpu_ms", turnRunning);
            write(host.isRunning() ? "long_run_turn_queued_ms" : "long_turn_queued_ms",
                  turnQueued);
        }
    }
    const bool scanning = host.backgroundScanner() && host.backgroundScanner()->isScanning();
    if (host.isRunning()) {
        longestRunTurn = std::max(longestRunTurn, turn);
    } else if (scanning || !scanReported) {
        longestScanTurn = std::max(longestScanTurn, turn);
    }
    // An idle scanner alone does not mean the end, since paths may still be waiting for a scan.
    if (!scanReported && !scanning && host.pathsToScan(1).isEmpty()) {
        scanReported = true;
        write("scan_ms", phase.elapsed());
        write("scan_turn_ms", longestScanTurn);
        write("scan_cpu_ms", processorMilliseconds() - phaseProcessor);
        if (qEnvironmentVariableIntValue("FOLIVRA_PAGE_TIMINGS_QUIT_AFTER_SCAN") == 1)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        if (startRun) {
            runStarted = true;
            // The clock restarts before the start is queued, so run_ms includes the checks and
            // confirmation boxes.
            phase.start();
            phaseProcessor = processorMilliseconds();
            // Queued so that tick() returns before a box can open its own event loop.
            QTimer::singleShot(0, host.hostWidget(), [this] { startProcessing(); });
        }
    }
    if (runStarted && !runEnded) {
        if (host.isRunning()) {
            // The host does not show as running until the queued start has executed; without this
            // flag an earlier tick would take that for the end of the run.
            sawRunning = true;
        } else if (sawRunning) {
            runEnded = true;
            write("run_ms", phase.elapsed());
            write("run_turn_ms", longestRunTurn);
            write("run_cpu_ms", processorMilliseconds() - phaseProcessor);
            const QString picture = qEnvironmentVariable("FOLIVRA_PAGE_TIMINGS_GRAB");
            if (picture.isEmpty()) {
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            } else {
                QTimer::singleShot(500, this, [this, picture] {
                    host.hostWidget()->window()->grab().save(picture);
                    QCoreApplication::quit();
                });
            }
        }
    }
}

void PageTimingProbe::write(const char *name, qint64 value)
{
    writeLine(QByteArray(name) + ' ' + QByteArray::number(value));
}

void PageTimingProbe::writeLine(const QByteArray &line)
{
    // Opened and closed for each line, so earlier lines are already in the file when the program
    // quits.
    QFile file(fileName);
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(line + '\n');
}

bool PageTimingProbe::threadSchedule(qint64 *running, qint64 *queued)
{
    // Linux: "/proc/thread-self/schedstat" holds the thread's nanoseconds on a processor and
    // waiting in the run queue. The probe's timer runs in the main thread.
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
    if (fields.size() < 2)
        return false;
    *running = fields.at(0).toLongLong() / 1000000;
    *queued = fields.at(1).toLongLong() / 1000000;
    return true;
}

qint64 PageTimingProbe::processorMilliseconds()
{
    // On Linux this is the time of all threads together, so it can exceed the elapsed time: two
    // threads busy for 30 ms give about 60.
    return qint64(std::clock()) * 1000 / CLOCKS_PER_SEC;
}

qint64 PageTimingProbe::residentKibibytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // "VmRSS:   2048 kB" loses its six-character label and yields 2048; -1 stands for no
        // figure.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
