// Work spread over threads: each piece done once, no more at a time than asked, and the threads
// kept from one call to the next rather than started again each time.
#include "slim/all_at_once.h"

#include <QDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

class TestAllAtOnce : public QObject {
    Q_OBJECT

private slots:
    void eachPieceOnceAndNoMoreAtATime_data();
    void eachPieceOnceAndNoMoreAtATime();
    void threadsAreKeptBetweenCalls();
};

void TestAllAtOnce::eachPieceOnceAndNoMoreAtATime_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("most");
    QTest::newRow("nothing") << 0 << 8;
    QTest::newRow("one piece") << 1 << 8;
    QTest::newRow("one at a time") << 30 << 1;
    QTest::newRow("fewer pieces than threads") << 3 << 64;
    QTest::newRow("more pieces than threads") << 200 << 5;
}

void TestAllAtOnce::eachPieceOnceAndNoMoreAtATime() {
    QFETCH(int, count);
    QFETCH(int, most);
    std::vector<std::atomic<int>> done(static_cast<std::size_t>(count));
    std::atomic<int> now{0};
    std::atomic<int> highest{0};
    slim::all_at_once(count, most, [&](std::size_t i) {
        const int at_once = ++now;
        for (int seen = highest; at_once > seen && !highest.compare_exchange_weak(seen, at_once);) {
        }
        // Long enough for the other threads to come in while this piece is under way.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++done[i];
        --now;
    });
    for (int i = 0; i < count; ++i) QCOMPARE(done[static_cast<std::size_t>(i)].load(), 1);
    QVERIFY2(highest <= most, qPrintable(QString("%1 at once, %2 allowed").arg(highest.load()).arg(most)));
}

void TestAllAtOnce::threadsAreKeptBetweenCalls() {
    // Counted where the system lists a process's threads.
    const auto threads = [] { return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); };
    if (threads() == 0) QSKIP("this system does not list a process's threads");
    constexpr int most = 8;
    for (int call = 0; call < 300; ++call)
        slim::all_at_once(most, most, [](std::size_t) { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
    // Threads started per call would leave hundreds; kept ones a few more than one call needs
    // (a thread may still be finishing one call's piece when the next call comes).
    QVERIFY2(threads() <= 1 + 4 * most, qPrintable(QString("%1 threads").arg(threads())));
}

QTEST_GUILESS_MAIN(TestAllAtOnce)
#include "tst_all_at_once.moc"
