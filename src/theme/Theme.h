#pragma once

#include <QPair>
#include <QString>
#include <QVector>

class QObject;
class QWidget;

// Light/dark theming of the tool page. The look is written once as a light style sheet; the dark
// variant is derived by swapping colours from a fixed table of (light, dark) pairs.

// The theme flag: the boolean dynamic property "folivraDarkTheme" of the application object.
// False without an application object or when the property is absent.
bool isDarkTheme();

// The light style sheet of the tool page (25 rules, no separators between them).
QString toolPageStyleSheet();

// The 56 (light, dark) colour pairs, in the order the derivation applies them.
const QVector<QPair<QString, QString>> &themeColourTable();

// Derives a themed sheet: dark true swaps every light colour of the table for its dark partner,
// dark false swaps dark back to light, pair after pair in table order; matching ignores letter
// case and inserts the table's lower-case form. Colours outside the table stay as they are.
QString themeStyleSheet(const QString &sheet, bool dark);

// Styles a new tool page: sets toolPageStyleSheet(), keeps that text in the page's
// "folivraBaseStyle" property and sets the sheet derived from it for isDarkTheme().
void applyToolPageStyle(QWidget *page);

// Stores the widget's style sheet in its "folivraBaseStyle" property on first use and sets the
// sheet derived from that stored base. Does nothing for a null widget.
void applyThemeToWidget(bool dark, QWidget *widget);

// applyThemeToWidget on root (when it is a widget) and on every descendant widget, depth first in
// the order the toolkit lists children. Does nothing for a null root.
void applyThemeToWidgetTree(QObject *root, bool dark);

// Names of the dynamic properties used above.
inline constexpr const char *themeBaseStyleProperty = "folivraBaseStyle";
inline constexpr const char *themeDarkProperty = "folivraDarkTheme";
