#pragma once

#include "ui_uXSearchTargets.h"

#include <QDialog>

// One line of addresses, networks and ranges that the find-device window's searches ask besides
// the broadcast. OK takes only a line that holds none but good targets.
class TfSearchTargets : public QDialog, public Ui::TfSearchTargets
{
    Q_OBJECT

public:
    explicit TfSearchTargets(const QString& targets, QWidget* parent = nullptr);

    void bOKClick();
};
