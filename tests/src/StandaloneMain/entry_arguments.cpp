// Stand-in program for the entry test: the window program's Windows entry (the platform layer's
// WinMain) with a qMain that writes the application object's arguments, after the program
// path, to the file named by the first of them, UTF-8, one per line.
#include <QCoreApplication>
#include <QFile>

int qMain(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2)
        return 2;
    QFile out(arguments.at(1));
    if (!out.open(QIODevice::WriteOnly))
        return 3;
    out.write(arguments.mid(2).join(QLatin1Char('\n')).toUtf8());
    return 0;
}
