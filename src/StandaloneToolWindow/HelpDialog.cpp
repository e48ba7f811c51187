/*
 * Shows the help page in a modal dialog that is built anew on each call, so title, summary and
 * document follow the tool and language of that moment.
 */
#include "StandaloneToolWindow.h"

#include "HelpContent.h"
#include "Localisation.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QTextBrowser>
#include <QVBoxLayout>

void StandaloneToolWindow::showHelpDialog()
{
    const QString title = IntegratedTools::toolDisplayTitle(tool);

    // Lives on the stack and owns the widgets created below, which go with it when the function
    // returns; exec() therefore has to block until the user closes it.
    QDialog dialog(this);
    dialog.setWindowTitle(toolText(QStringLiteral("帮助 - %1")).arg(title));
    dialog.resize(980, 720);

    auto *layout = new QVBoxLayout(&dialog);
    auto *browser = new QTextBrowser(&dialog);
    layout->addWidget(browser, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    layout->addWidget(buttons);
    // Close has the reject role, so the box reports it as rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    // The document in the page's language; a missing document leaves the header alone on the page.
    const QString document = HelpContent::documentText(HelpContent::documentLanguage(languageCode()));
    browser->setHtml(HelpContent::headerHtml(title, HelpContent::toolSummary(tool)) + document);

    dialog.exec();
}
