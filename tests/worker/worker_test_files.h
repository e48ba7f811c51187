// Small file helpers shared by the worker tests that look at a folder before and after a run.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <cstdint>
#include <vector>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace worker_test {

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeAll(const QString& path, const std::vector<std::uint8_t>& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

// Files left in a folder, hidden ones included, by name.
inline QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// What tells a rewritten file from an untouched one: the file (device and inode), its size and its
// modification time to the nanosecond (on Windows: size and modification time).
inline QString fileIdentity(const QString& path) {
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    return QString::number(info.size()) + ' ' +
           QString::number(info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch());
#else
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return QStringLiteral("missing");
    return QStringLiteral("%1:%2 %3 %4.%5")
        .arg(st.st_dev)
        .arg(st.st_ino)
        .arg(st.st_size)
        .arg(st.st_mtim.tv_sec)
        .arg(st.st_mtim.tv_nsec, 9, 10, QChar('0'));
#endif
}

// Gives a file an old modification time (2019-03-04 05:06:07) with a fraction of a second that
// a copy through whole seconds or microseconds would lose: .123456789 where the system sets
// nanoseconds; on Windows, where Qt sets milliseconds, .123.
inline void setOldModificationTime(const QString& path) {
#ifdef Q_OS_WIN
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime(QDate(2019, 3, 4), QTime(5, 6, 7, 123), Qt::UTC), QFileDevice::FileModificationTime));
#else
    struct timespec times[2] {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = 1551675967;  // 2019-03-04 05:06:07 UTC
    times[1].tv_nsec = 123456789;
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
#endif
}

// A file's modification time as text, to the nanosecond where the system tells it (on Windows,
// to the 100 nanoseconds its file systems keep).
inline QString modificationTime(const QString& path) {
#ifdef Q_OS_WIN
    const QDateTime t = QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
    return t.toUTC().toString(Qt::ISODateWithMs);
#else
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return QStringLiteral("missing");
    return QStringLiteral("%1.%2").arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec, 9, 10, QChar('0'));
#endif
}

}  // namespace worker_test
