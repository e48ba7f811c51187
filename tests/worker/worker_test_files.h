// Small file helpers shared by the worker tests that look at a folder before and after a run.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <cstdint>
#include <vector>

#ifndef Q_OS_WIN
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

}  // namespace worker_test
