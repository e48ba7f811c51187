#include "Platform.h"

#include <QDir>

#include <windows.h>

namespace Platform {

namespace {

// FILETIME counts 100 ns from 1601; only equality matters here, so the epoch is kept.
qint64 nanoseconds(LARGE_INTEGER time)
{
    return qint64(time.QuadPart) * 100;
}

} // namespace

FileIdentity fileIdentity(const QString &path)
{
    FileIdentity identity;
    // Attributes only: the file may be open in another program, and opening it must not stop
    // that program from writing or renaming it.
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    HANDLE file = ::CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return identity;
    BY_HANDLE_FILE_INFORMATION info {};
    FILE_BASIC_INFO basic {};
    const bool haveInfo = ::GetFileInformationByHandle(file, &info) != 0;
    const bool haveBasic =
        ::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) != 0;
    ::CloseHandle(file);
    if (!haveInfo || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return identity;
    identity.exists = true;
    identity.size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    LARGE_INTEGER written;
    written.LowPart = info.ftLastWriteTime.dwLowDateTime;
    written.HighPart = LONG(info.ftLastWriteTime.dwHighDateTime);
    identity.modifiedNs = nanoseconds(written);
    if (haveBasic)
        identity.changedNs = nanoseconds(basic.ChangeTime);
    identity.volume = quint64(info.dwVolumeSerialNumber);
    identity.fileIndex = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return identity;
}

} // namespace Platform
