#pragma once

#include "ui_uAbout.h"

#include <QDialog>

class TfAbout : public QDialog, public Ui::TfAbout
{
    Q_OBJECT

public:
    explicit TfAbout(QWidget* parent = nullptr);

    void BtnOKClick();
};

// The About box while ShowAbout runs, else nullptr.
extern TfAbout* fAbout;

// Shows the About box modally with the given title and version text.
void ShowAbout(const QString& title, const QString& version);
