#pragma once

#include "device/uDeviceSearchJob.h"
#include "device/uSearchTargets.h"
#include "ui_uXFindDevice.h"
#include "util/uJobRunner.h"

#include <QDialog>
#include <QHash>
#include <QStringList>

#include <optional>

class QLabel;
class TSearchProgress;

// The list of the devices that the search found, from which the operator picks one. Creating
// the window runs the search; it closes with 1 (use the device), 6 (change its address),
// 4 (the device is not in the list) or 2 (nothing).
class TfFindDevice : public QDialog, public Ui::TfFindDevice
{
    Q_OBJECT

public:
    enum TResult
    {
        ResultConnect = 1,
        ResultCancel = 2,
        ResultNotFound = 4,
        ResultChangeIP = 6
    };

    // The type names come from the settings file at settingsFilePath, read anew at each creation;
    // "Save list..." offers a file in documentsFolder.
    TfFindDevice(const QString& settingsFilePath, const QString& documentsFolder,
                 QWidget* parent = nullptr);
    ~TfFindDevice() override;

    bool SortDescending = false;
    int SortColumn = 0;
    QString SelectedIP;
    QString SelectedMAC;
    // The device of "Change IP address" was found by its address, not by the broadcast.
    bool SelectedByAddress = false;

    void FormCreate();
    void FormShow();
    void FormDestroy();
    void bSearchClick();
    void bSelectClick();
    void bChangeIPClick();
    // The dialog of the addresses searched besides the broadcast; after OK they are kept in the
    // settings file and searched at once.
    void bTargetsClick();
    void ListViewColumnClick(int column);
    // Below zero when row1 comes first in the current sort order; rows are their column texts.
    int ListViewCompare(const QStringList& row1, const QStringList& row2) const;

    // The selected rows, tab-separated under the column captions, onto the clipboard.
    void CopyRows();
    // The whole list, as find --csv prints it, into a CSV file that spreadsheets open directly.
    void SaveList();

    // Esc and the cancel button end with 2.
    void reject() override;

protected:
    // Ctrl+C on the list copies whole rows, where the list itself would copy one cell.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The list takes the room the operator gives the window; the buttons stay below it.
    void resizeEvent(QResizeEvent* event) override;

private:
    // A device as its row shows it.
    struct TDeviceKey
    {
        QString IP;
        QString MAC;
    };

    void ConnectHandlers();
    void AddListActions();
    // The devices of the rows, in the list's order.
    QList<TXPortdef> RowDevices(const QList<int>& rows) const;
    // The size of the last time from dvl.ini, never below the design size.
    void RestoreSize();
    void SaveSize() const;
    void LoadTargets();
    // Gives the row the focus mark and selects it, so that the operator sees what Connect takes.
    void MarkRow(int row);
    std::optional<TDeviceKey> MarkedDevice() const;
    // The first row showing the device, or -1.
    int RowOf(const TDeviceKey& device) const;
    void Choose(int result);
    void SetUpEmptyListArea();
    // One search, its rows in the list; false, with the error shown, when it failed.
    bool Search();
    void FillList(const TDeviceSearchResult& result);
    void SortList();
    void FitColumns();
    // The notes about what the search could not reach, once, below the rows.
    void ShowSearchNotes(const QStringList& lines);
    // What a column's caption needs, beside the sort arrow once that shows.
    int CaptionWidth(int column) const;
    QStringList RowTexts(int row) const;
    void SetRowTexts(int row, const QStringList& texts);

    const QString m_settingsFilePath;
    const QString m_documentsFolder;
    // Where the buttons that follow the window's right edge stand at the design size.
    QList<int> m_designButtonLeft;
    int m_designNotesWidth = 0;
    // The sign of the searches at creation, while they run.
    TSearchProgress* m_progress = nullptr;
    // Its type names are those of the window's creation; every search makes its own sockets.
    std::optional<TDeviceSearchJob> m_search;
    // What the searches send to besides the broadcast, and the line they were read from.
    QList<TSearchTarget> m_targets;
    QString m_targetsLine;
    // From the first header click on, every refill of the list comes out sorted.
    bool m_sortChosen = false;
    // Says why the list is empty, over the list itself.
    QLabel* m_emptyList = nullptr;
    // The tooltip of the rows with these texts, their mark, and whether they were found by their
    // address; the rows keep them through every sorting.
    struct TRowMark
    {
        QString ToolTip;
        // Outside its adapter's subnet, or at an address that other devices answer at too.
        bool Warning = false;
        bool ByAddress = false;
    };
    QHash<QString, TRowMark> m_rowMarks;
    QHash<QString, TXPortdef> m_rowDevices;
    // The searches and the pause between the first two run there, while the search's sign alone
    // takes the operator's input.
    TJobRunner m_runner{1};
};
