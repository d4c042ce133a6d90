#pragma once

#include "ui_uMain.h"

#include <QMainWindow>

class TfFindDevice;

// The main window: the pipeline's paths and options, the memo Info and the device address.
class TfDovrel : public QMainWindow, public Ui::TfDovrel
{
    Q_OBJECT

public:
    // programFolder ends with a separator; dvl.ini, the help pages and cob/ live there.
    explicit TfDovrel(const QString& programFolder, QWidget* parent = nullptr);
    ~TfDovrel() override;

    // The folder of web pages; EdtFrom shows it, but it follows the field only on leaving it.
    QString FSourceFolder;

    // The one file-open dialog of the window: its filter changes on the first use of "...".
    struct TOpenDialog
    {
        QString Filter = QStringLiteral("firmware (*.rom)|*.rom");
        QString InitialDir;
    } OpenDialog1;

    int RGRewriteItemIndex() const;
    void InfoAdd(const QString& line);
    void OpenHelpFile(const QString& fileName);

    void FormCreate();
    void FormDestroy();
    void EdtFromExit();
    void BtnSelectSourceClick();
    void BtnWebSourceClick();
    void BtnBrowseFWClick();
    void MMExitClick();
    void MMHelpAboutClick();
    void MMHelpReadmeENClick();
    void MMHelpReadmeCZClick();

    // The find-device window while BtnFindDeviceClick shows it, else nullptr.
    TfFindDevice* FFindDevice = nullptr;
    void BtnFindDeviceClick();

private:
    void ConnectHandlers();
    void HideFirmwareRow();
    void ShortenWindow();
    std::optional<QString> RunOpenDialog();
    QString SettingsPath() const;

    const QString m_programFolder;
};
