#include "ui/uXSearchTargets.h"

#include "device/uSearchTargets.h"
#include "ui/uDialogs.h"
#include "util/uErrors.h"

TfSearchTargets::TfSearchTargets(const QString& targets, QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    setFixedSize(size());
    eTargets->setText(targets);
    connect(bOK, &QPushButton::clicked, this, &TfSearchTargets::bOKClick);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfSearchTargets::bOKClick()
{
    // A bad target keeps the window open with the line as typed, to be mended or cancelled.
    try {
        TargetAddresses(ParseTargetLine(eTargets->text()));
    } catch (const EDovrelError& error) {
        Dialogs().Error(error.text());
        return;
    }
    accept();
}
