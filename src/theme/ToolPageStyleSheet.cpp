// The light look of the tool page. It selects on the page's fixed object names and on the file
// list's "dropActive" property; the dark look is derived from it (see themeStyleSheet).

#include "Theme.h"

QString toolPageStyleSheet()
{
    return QStringLiteral(
        "QWidget { background:#f6f8fb; color:#243044; }"
        "QWidget#standaloneToolPageHeader { background:#ffffff; border:0; border-bottom:1px solid "
        "#d7dee8; }"
        "QLabel#toolTitle { color:#172b4d; background:transparent; border:0; padding:10px 0; "
        "font-size:15pt; font-weight:700; }"
        "QToolButton#standaloneToolSettingsButton, QToolButton#standaloneToolHelpButton { "
        "background:transparent; border:0; padding:0; }"
        "QToolButton#standaloneToolSettingsButton:hover, "
        "QToolButton#standaloneToolHelpButton:hover { background:#e9f2ff; }"
        "QLabel#toolSection { color:#36506d; font-weight:700; padding:3px 0 1px; }"
        "QPushButton { color:#1d3557; background:#ffffff; border:1px solid #b9c5d3; "
        "border-radius:3px; padding:6px 14px; min-height:22px; }"
        "QPushButton:hover { color:#1d4ed8; background:#edf4ff; border-color:#2563eb; }"
        "QPushButton#integratedToolChooseButton { color:#ffffff; background:#2563eb; "
        "border-color:#2563eb; }"
        "QPushButton#integratedToolChooseButton:hover { background:#1d4ed8; }"
        "QPushButton#toolStart { color:#ffffff; background:#2563eb; border-color:#2563eb; "
        "font-size:12pt; font-weight:700; min-width:260px; min-height:44px; }"
        "QPushButton#toolStart:hover { background:#1d4ed8; }"
        "QPushButton#toolStart:disabled { color:#6b7788; background:#cbd3df; border-color:#cbd3df; "
        "}"
        "QLabel#toolCredit { color:#6b7788; background:transparent; padding:2px; font-size:8pt; }"
        "QTreeWidget#integratedToolDropList { background:#ffffff; border:1px solid #cbd5e1; "
        "alternate-background-color:#f6f8fb; min-height:190px; }"
        "QTreeWidget#integratedToolDropList[dropActive=true] { border:2px dashed #2563eb; "
        "background:#eff6ff; }"
        "QHeaderView::section { background:#f1f4f8; color:#40516a; padding:5px; border:0; "
        "border-right:1px solid #e1e7ee; border-bottom:1px solid #d7dee8; }"
        "QLineEdit, QComboBox { background:#ffffff; border:1px solid #b9c5d3; border-radius:3px; "
        "padding:5px 7px; min-height:22px; }"
        "QCheckBox { color:#273244; spacing:7px; padding:4px; }"
        "QCheckBox::indicator { width:16px; height:16px; border:1px solid #99a7ba; "
        "background:#ffffff; border-radius:3px; }"
        "QCheckBox::indicator:hover { border-color:#2563eb; }"
        "QCheckBox::indicator:checked { border-color:#2563eb; background:#2563eb; "
        "image:url(:/branding/assets/dossier-icons/checkbox-check.png); }"
        "QCheckBox::indicator:disabled { background:#edf0f4; border-color:#cbd3df; }"
        "QTextEdit { background:#ffffff; border:1px solid #cbd5e1; font-family:Consolas,'Microsoft YaHei UI'; }"
        // The run log is a plain-text view (it lays out only the lines it shows), which the rule
        // for text views does not select: it gets the same look from a rule of its own.
        "QPlainTextEdit { background:#ffffff; border:1px solid #cbd5e1; font-family:Consolas,'Microsoft "
        "YaHei UI'; }"
        "QProgressBar { background:#283445; border:0; height:7px; text-align:center; }"
        "QProgressBar::chunk { background:#5d7da8; }");
}
