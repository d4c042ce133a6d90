#pragma once

#include "ui_uAbout.h"

#include <QDialog>

class TfAbout : public QDialog, public Ui::TfAbout
{
    Q_OBJECT

public:
    explicit TfAbout(QWidget* parent = nullptr);

    void BtnOKClick();
    // Gives each text the room its font needs; the box keeps its design size where that is
    // enough.
    void FitTexts();

private:
    QSize m_designSize;
    int m_buttonLeft = 0;
};

// The About box while ShowAbout runs, else nullptr.
extern TfAbout* fAbout;

// Shows the About box modally with the given title and version text.
void ShowAbout(const QString& title, const QString& version);
