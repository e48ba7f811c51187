#include "Platform.h"

#include <QDir>

namespace Platform {

QProcessEnvironment helperProcessEnvironment()
{
    // Variable names are case-insensitive here ("Path" and "PATH" are one variable), and so is
    // QProcessEnvironment on Windows.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString ownFolder = QDir::toNativeSeparators(executableDirectory());
    const QString path = environment.value(QStringLiteral("PATH"));
    environment.insert(QStringLiteral("PATH"),
                       path.isEmpty() ? ownFolder : ownFolder + QLatin1Char(';') + path);
    return environment;
}

} // namespace Platform
