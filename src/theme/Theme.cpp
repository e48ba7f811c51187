/*
 * Derives light and dark style sheets by replacing colours as plain text. themeStyleSheet runs
 * over the pair table; applyToolPageStyle and applyThemeToWidget keep a widget's base text in a
 * dynamic property and set what is derived from it, and applyThemeToWidgetTree repeats that over a
 * tree. The application's theme flag is only read here.
 */
#include "Theme.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

#include <iterator>

namespace {

QVector<QPair<QString, QString>> buildColourTable()
{
    // Order matters: #aebaca is a light colour and also the dark partner of #526275. Its own pair
    // comes first, so #526275 ends at #aebaca; with that pair placed later, it would be swapped
    // again to #66788f.
    static const char *const pairs[][2] = {
        {"#f8fafc", "#252e39"}, {"#f7f8fa", "#202731"}, {"#f6f8fb", "#202731"},
        {"#f5f7fa", "#1d2530"}, {"#f7f9fc", "#252e39"}, {"#f4f6f9", "#202731"},
        {"#f2f5f8", "#293442"}, {"#f1f4f8", "#293442"}, {"#edf1f5", "#1d2530"},
        {"#edf0f4", "#293442"}, {"#eff6ff", "#263f73"}, {"#e9f2ff", "#263f73"},
        {"#e5f1fb", "#263f73"}, {"#e7f0ff", "#263f73"}, {"#dce9ff", "#263f73"},
        {"#dbeafe", "#304b78"}, {"#ffffff", "#202731"}, {"#eef1f5", "#151a21"},
        {"#eef3f8", "#293442"}, {"#f4f1e9", "#202731"}, {"#e4eaf1", "#293442"},
        {"#e1e7ee", "#3d4a5a"}, {"#e2e7ee", "#3d4a5a"}, {"#e4e9ef", "#3d4a5a"},
        {"#e6ebf1", "#3d4a5a"}, {"#d7dee8", "#3d4a5a"}, {"#d9dde2", "#3d4a5a"},
        {"#cbd2da", "#3d4a5a"}, {"#d1d9e4", "#526174"}, {"#cbd5e1", "#3d4a5a"},
        {"#cbd3df", "#526174"}, {"#c5d0dd", "#526174"}, {"#c4cfdb", "#526174"},
        {"#b9c5d3", "#526174"}, {"#b8c3d1", "#526174"}, {"#aebaca", "#66788f"},
        {"#99a7ba", "#71839a"}, {"#9ba7b5", "#71839a"}, {"#6b7788", "#9aa8b8"},
        {"#66758a", "#9aa8b8"}, {"#526275", "#aebaca"}, {"#40516a", "#aebaca"},
        {"#41566e", "#aebaca"}, {"#36506d", "#aebaca"}, {"#27364d", "#d7e0ea"},
        {"#273244", "#d7e0ea"}, {"#253247", "#d7e0ea"}, {"#243044", "#d7e0ea"},
        {"#202938", "#d7e0ea"}, {"#1d3557", "#d7e0ea"}, {"#1f354d", "#d7e0ea"},
        {"#172b4d", "#f2f5f9"}, {"#173b75", "#d7e9ff"}, {"#1d4ed8", "#60a5fa"},
        {"#2563eb", "#60a5fa"}, {"#72a9d7", "#60a5fa"},
    };
    QVector<QPair<QString, QString>> table;
    table.reserve(int(std::size(pairs)));
    for (const auto &pair : pairs)
        table.append({QString::fromLatin1(pair[0]), QString::fromLatin1(pair[1])});
    return table;
}

} // namespace

bool isDarkTheme()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && app->property(themeDarkProperty).toBool();
}

const QVector<QPair<QString, QString>> &themeColourTable()
{
    static const QVector<QPair<QString, QString>> table = buildColourTable();
    return table;
}

QString themeStyleSheet(const QString &sheet, bool dark)
{
    // Pair after pair, each on the result of the ones before: a colour shared by several pairs
    // therefore ends at the first pair that matches it.
    QString result = sheet;
    // The swap cannot be undone: dark turns #ffffff into #202731, but light turns #202731 into
    // #f7f8fa, the first pair with that partner.
    for (const auto &pair : themeColourTable()) {
        if (dark)
            result.replace(pair.first, pair.second, Qt::CaseInsensitive);
        else
            result.replace(pair.second, pair.first, Qt::CaseInsensitive);
    }
    return result;
}

void applyToolPageStyle(QWidget *page)
{
    if (!page)
        return;
    page->setStyleSheet(toolPageStyleSheet());
    // Must be stored before the next line, after which the page holds the themed text.
    page->setProperty(themeBaseStyleProperty, page->styleSheet());
    page->setStyleSheet(themeStyleSheet(page->styleSheet(), isDarkTheme()));
}

// An empty sheet is stored as a valid base too. Once a base exists, a sheet set directly on the
// widget is overwritten at the next theme change unless the property is updated as well.
void applyThemeToWidget(bool dark, QWidget *widget)
{
    if (!widget)
        return;
    // The light text is stored once, so repeated theme changes always derive from it and never
    // from an already themed sheet.
    if (!widget->property(themeBaseStyleProperty).isValid())
        widget->setProperty(themeBaseStyleProperty, widget->styleSheet());
    widget->setStyleSheet(
        themeStyleSheet(widget->property(themeBaseStyleProperty).toString(), dark));
}

void applyThemeToWidgetTree(QObject *root, bool dark)
{
    if (!root)
        return;
    // findChildren leaves out the root itself. A root that is no widget casts to null, which is
    // ignored, and its descendants are still themed.
    applyThemeToWidget(dark, qobject_cast<QWidget *>(root));
    const QList<QWidget *> descendants = root->findChildren<QWidget *>();
    for (QWidget *widget : descendants)
        applyThemeToWidget(dark, widget);
}
