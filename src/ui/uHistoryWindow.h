#pragma once

#include "settings/uHistory.h"
#include "ui_uHistoryWindow.h"

#include <QDialog>

// What was built, uploaded and assigned, newest first, as dovrel-cli history prints it.
class TfHistory : public QDialog, public Ui::TfHistory
{
    Q_OBJECT

public:
    // The history kept in folder, read once.
    explicit TfHistory(const QString& folder, QWidget* parent = nullptr);

private:
    void FillList(const QList<TOperationRecord>& records);
};
