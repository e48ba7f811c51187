#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <functional>

// Modal dialogs block the test until they close. This finds the dialog that `open` shows
// (the first visible top-level dialog whose parent is `owner`), hands it to `drive` once it is
// on screen, and then runs `open`. `drive` closes the dialog; if no dialog turns up within
// a few seconds nothing is driven and `found` stays false; a dialog that `drive` leaves open
// is rejected.
struct DialogDriver
{
    bool found = false;

    void run(QWidget *owner, const std::function<void(QDialog *)> &drive,
             const std::function<void()> &open)
    {
        found = false;
        attempts = 0;
        poll(owner, drive);
        open();
    }

private:
    int attempts = 0;

    void poll(QWidget *owner, const std::function<void(QDialog *)> &drive)
    {
        QTimer::singleShot(10, owner, [this, owner, drive] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<QDialog *>(widget);
                if (dialog && dialog->parentWidget() == owner && dialog->isVisible()) {
                    found = true;
                    drive(dialog);
                    // A drive that forgot to close the dialog must not hang the test.
                    QPointer<QDialog> left(dialog);
                    QTimer::singleShot(0, [left] {
                        if (left && left->isVisible())
                            left->reject();
                    });
                    return;
                }
            }
            if (++attempts < 500)
                poll(owner, drive);
        });
    }
};
