/*
 * Supplies the two halves of the help page as strings: a header made from title and summary, and a
 * document read from the program's resources. A stored language has to pass through
 * documentLanguage first, because documentResource puts the code it gets into the path as it is,
 * and a path that names no resource ends as an empty text.
 */
#include "HelpContent.h"

#include <QFile>

namespace HelpContent {

QString toolSummary(IntegratedTools::Tool tool)
{
    switch (tool) {
    case IntegratedTools::ImageResize:
        return QStringLiteral(
            "Corvane：添加图片或文件夹，选择尺寸规则、补边颜色和输出位置，然后开始处理。");
    case IntegratedTools::PsdSlim:
        return QStringLiteral(
            "Pellwick：添加文件或文件夹后开始处理。大量文件会自动分批，超出建议范围时会先提示。");
    case IntegratedTools::LayerExport:
        return QStringLiteral(
            "Marrowby：添加 PSD 或 PSB 文件，设置导出位置与透明像素裁切规则，然后开始导出。");
    }
    // Reached by a value that none of the cases names. Without a default label, a compiler can
    // warn when the enumeration gains a tool that has no sentence here.
    return QString();
}

QString documentLanguage(const QString &storedLanguage)
{
    static const QString translated[] = {QStringLiteral("zh_TW"), QStringLiteral("ja_JP"),
                                         QStringLiteral("ko_KR"), QStringLiteral("en_US")};
    for (const QString &code : translated) {
        if (storedLanguage == code)
            return code;
    }
    return QStringLiteral("zh_CN");
}

QString documentResource(const QString &language)
{
    return QStringLiteral(":/docs/help-rich-") + language + QStringLiteral(".html");
}

QString documentText(const QString &language)
{
    QFile file(documentResource(language));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString headerHtml(const QString &title, const QString &summary)
{
    return QStringLiteral("<h1>%1</h1><p>%2</p><hr/>")
        .arg(title.toHtmlEscaped(), summary.toHtmlEscaped());
}

} // namespace HelpContent
