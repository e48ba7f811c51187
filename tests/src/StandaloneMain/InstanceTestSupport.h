#pragma once

// A private set of user folders and a user name for the tests of the single-instance guard.
// The same environment is given to this test process (the in-process guard must find the
// names the started programs find) and to every Hollick it starts, so tests never meet each
// other's instances, endpoints or inboxes. The program is copied into the sandbox, which puts
// its runtime log (first choice: next to the executable) into the sandbox too.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/stat.h>

struct InstanceSandbox
{
    QTemporaryDir root;
    QString user;

    InstanceSandbox()
        : user(QStringLiteral("tester%1").arg(QRandomGenerator::global()->generate() % 1000000))
    {
    }

    QString folder(const QString &name) const { return root.filePath(name); }
    QString executable() const { return folder(QStringLiteral("bin/Hollick")); }
    QString runtimeLog() const { return folder(QStringLiteral("bin/logs/runtime.log")); }
    QString instanceFolder() const { return folder(QStringLiteral("data/Folivra/Folivra/instance")); }

    // Creates the folders, copies the program when `withProgram` and points this process's
    // environment at the sandbox.
    bool prepare(bool withProgram = true, const QString &dataHome = QString())
    {
        if (!root.isValid())
            return false;
        for (const char *name : {"bin", "home", "config", "data", "cache", "run", "tmp", "docs"}) {
            if (!QDir().mkpath(folder(QString::fromLatin1(name))))
                return false;
        }
        // The temporary folder of a real system is shared and sticky; what matters here is
        // that it is the sandbox's own.
        ::chmod(QFile::encodeName(folder(QStringLiteral("tmp"))).constData(), 0700);
        ::chmod(QFile::encodeName(folder(QStringLiteral("run"))).constData(), 0700);
        if (withProgram && !QFile::copy(QStringLiteral(HOLLICK_EXECUTABLE), executable()))
            return false;
        qputenv("HOME", QFile::encodeName(folder(QStringLiteral("home"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.isEmpty() ? folder(QStringLiteral("data")) : dataHome));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(folder(QStringLiteral("cache"))));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder(QStringLiteral("run"))));
        qputenv("TMPDIR", QFile::encodeName(folder(QStringLiteral("tmp"))));
        qputenv("USER", user.toUtf8());
        qunsetenv("USERNAME");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }

    // An empty file with this name in the sandbox's "docs" folder; its absolute path.
    QString document(const QString &name) const
    {
        const QString path = folder(QStringLiteral("docs/") + name);
        QFile file(path);
        if (!file.exists())
            file.open(QIODevice::WriteOnly);
        return QFileInfo(path).absoluteFilePath();
    }

    // Starts the copied program with `arguments` in this process's (sandbox) environment. Its
    // process id stays readable through pidOf() after it has ended.
    QProcess *start(const QStringList &arguments, QObject *parent) const
    {
        return startProgram(executable(), arguments, parent);
    }

    // The same for another program (one copied into the sandbox's "bin" folder shares the
    // runtime log).
    QProcess *startProgram(const QString &program, const QStringList &arguments, QObject *parent) const
    {
        auto *process = new QProcess(parent);
        process->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        process->setWorkingDirectory(folder(QStringLiteral("home")));
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(program, arguments);
        if (process->waitForStarted())
            process->setProperty("pid", process->processId());
        return process;
    }

    struct Message
    {
        qint64 pid;
        QString text;
    };

    // The messages in the runtime log, in file order.
    QList<Message> messages() const
    {
        QList<Message> result;
        QFile file(runtimeLog());
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return result;
        static const QRegularExpression line(QStringLiteral(R"re( pid=(\d+) .*? message="(.*?)"(?: source=| function=|$))re"));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (const QString &text : lines) {
            const QRegularExpressionMatch match = line.match(text);
            if (match.hasMatch())
                result.append({match.captured(1).toLongLong(), match.captured(2)});
        }
        return result;
    }

    // Messages of one process that start with `prefix`.
    QStringList messagesOf(qint64 pid, const QString &prefix) const
    {
        QStringList result;
        for (const Message &message : messages()) {
            if (message.pid == pid && message.text.startsWith(prefix))
                result.append(message.text);
        }
        return result;
    }

    // Messages of any process that start with `prefix`.
    QStringList messagesStartingWith(const QString &prefix) const
    {
        QStringList result;
        for (const Message &message : messages()) {
            if (message.text.startsWith(prefix))
                result.append(message.text);
        }
        return result;
    }
};

inline qint64 pidOf(const QProcess *process)
{
    return process->property("pid").toLongLong();
}

// True when the program has ended within `timeout` ms (also when that was noticed earlier).
inline bool hasFinished(QProcess *process, int timeout)
{
    return process->state() == QProcess::NotRunning || process->waitForFinished(timeout);
}

// Ends a program the test started and waits for it.
inline void stopProcess(QProcess *process)
{
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(10000);
    }
}
