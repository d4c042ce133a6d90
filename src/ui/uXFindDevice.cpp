#include "ui/uXFindDevice.h"

#include "device/uAdapters.h"
#include "device/uDeviceList.h"
#include "device/uSearchReport.h"
#include "device/uSearchTargets.h"
#include "ipassign/uAddressChange.h"
#include "settings/uSettingsFile.h"
#include "ui/uApplication.h"
#include "ui/uDialogs.h"
#include "ui/uFormStyle.h"
#include "ui/uSearchProgress.h"
#include "ui/uXSearchTargets.h"
#include "util/uErrors.h"
#include "util/uJobRunner.h"
#include "util/uMiscUtils.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// "Description" takes the rest of the list's width: 183 pixels as the form is laid out, less while
// the vertical scroll bar shows, so that no horizontal one is needed for a few pixels.
const int ColumnWidths[] = {90, 105, 60, 79};
// One more than the entries of ColumnWidths: the constructor sizes columns 0 to 3 from the array
// and leaves column 4 to stretch.
const int ColumnCount = 5;
// The window's size of the last time, in dvl.ini.
const QString SizeSection = QStringLiteral("FindDevice");
const QString WidthKey = QStringLiteral("Width");
const QString HeightKey = QStringLiteral("Height");
// The line of the "Search addresses..." dialog.
const QString TargetsKey = QStringLiteral("Targets");

// Between the two searches at creation, so that slow devices can answer the second time.
const int SecondSearchPause = 500;

// The adapters a search will take, for the sign of it; the search itself reports when there are
// none to be had.
QList<TAdapter> SearchAdaptersOrNone()
{
    try {
        return SearchAdapters();
    } catch (const EDovrelError&) {
        return {};
    }
}

// Rows of equal texts are one device's: they get one mark.
QString RowKey(const QStringList& texts)
{
    // Both hashes are filled and read with this key, so it must be built from the full set of
    // column texts in column order. A key that differs in one cell finds nothing, and value() then
    // gives a default entry.
    return texts.join(QChar(u'\t'));
}

// The mouse shows that the window is busy while the device traffic runs and its input waits.
class TWaitCursor
{
public:
    // Override cursors stack: FormCreate holds one while bSearchClick pushes another, so the
    // pointer stays busy through the pause between the two searches.
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time and take one off the stack that belongs to
    // somebody else.
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

} // namespace

TfFindDevice::TfFindDevice(const QString& settingsFilePath, const QString& documentsFolder,
                           QWidget* parent)
    : QDialog(parent), m_settingsFilePath(settingsFilePath), m_documentsFolder(documentsFolder)
{
    setupUi(this);
    for (QPushButton* button : {btnNotFound, bSelect, bCancel})
        m_designButtonLeft.append(button->x());
    m_designNotesWidth = lSearchNotes->width();
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The design size is the smallest; an operator with many devices makes it larger.
    setMinimumSize(size());
    RestoreSize();
    FitColumns();
    ListView->horizontalHeader()->setStretchLastSection(true);
    TWrappedToolTips::Apply(*ListView);
    bSelect->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    bCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    SetUpEmptyListArea();
    AddListActions();
    ConnectHandlers();
    FormCreate();
}

// The widget still has its size here, which FormDestroy needs for saving it.
TfFindDevice::~TfFindDevice()
{
    FormDestroy();
}

void TfFindDevice::SetUpEmptyListArea()
{
    // As a child of the viewport the label covers the rows' area and leaves the column headers
    // visible; the layout below makes it follow the viewport's size.
    m_emptyList = new QLabel(ListView->viewport());
    m_emptyList->setObjectName(QStringLiteral("lEmptyList"));
    m_emptyList->setWordWrap(true);
    m_emptyList->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_emptyList->setContentsMargins(6, 6, 6, 6);
    m_emptyList->hide();
    auto* layout = new QVBoxLayout(ListView->viewport());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_emptyList);
}

void TfFindDevice::AddListActions()
{
    auto* copy = new QAction(QStringLiteral("Copy"), ListView);
    copy->setObjectName(QStringLiteral("ActCopy"));
    copy->setShortcut(QKeySequence::Copy);
    // Limits the shortcut to the time when the list itself has the focus.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &TfFindDevice::CopyRows);
    auto* save = new QAction(QStringLiteral("Save list..."), ListView);
    save->setObjectName(QStringLiteral("ActSaveList"));
    connect(save, &QAction::triggered, this, &TfFindDevice::SaveList);
    ListView->addActions({copy, save});
    ListView->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The filter sees a key press before the table's own handler does.
    ListView->installEventFilter(this);
}

bool TfFindDevice::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ListView && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        CopyRows();
        // The event ends here; passed on, it would let the table put its single cell on the
        // clipboard over the rows.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfFindDevice::ConnectHandlers()
{
    connect(bSearch, &QPushButton::clicked, this,
            ReportingErrors(this, &TfFindDevice::bSearchClick));
    connect(bSelect, &QPushButton::clicked, this, &TfFindDevice::bSelectClick);
    connect(bChangeIP, &QPushButton::clicked, this, &TfFindDevice::bChangeIPClick);
    connect(bTargets, &QPushButton::clicked, this, &TfFindDevice::bTargetsClick);
    connect(btnNotFound, &QPushButton::clicked, this, [this] { done(ResultNotFound); });
    connect(bCancel, &QPushButton::clicked, this, &TfFindDevice::reject);
    // The signal's row and column are dropped: the double click has already made its row the
    // current one, and that is what Choose reads.
    connect(ListView, &QTableWidget::cellDoubleClicked, this, &TfFindDevice::bSelectClick);
    connect(ListView->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TfFindDevice::ListViewColumnClick);
    // Connect takes the row with the focus mark; a Ctrl+click must not leave it unmarked.
    connect(ListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { MarkRow(ListView->currentRow()); });
}

void TfFindDevice::FormCreate()
{
    m_search.emplace(m_settingsFilePath);
    LoadTargets();
    const TWaitCursor wait;
    // One sign for both searches and the pause between them, over the window that opens this one.
    TSearchProgress progress(parentWidget(), SearchingText(SearchAdaptersOrNone(), m_targets));
    m_progress = &progress;
    const auto forget = qScopeGuard([this] { m_progress = nullptr; });
    // A failed search is reported here, so the window still opens with what it has.
    ReportErrors([this, &progress] {
        if (!Search())
            return;
        m_runner.RunWaiting([] { QThread::msleep(SecondSearchPause); });
        if (!progress.Cancelled())
            Search();
    });
}

void TfFindDevice::LoadTargets()
{
    const QString line =
        TSettingsFile::Load(m_settingsFilePath).ReadString(SizeSection, TargetsKey, QString());
    // A line spoilt by hand is shown in the dialog to be mended, and searched without it.
    try {
        const QList<TSearchTarget> targets = ParseTargetLine(line);
        // The result is not used; the call stands before the assignment so that an error it throws
        // leaves m_targets empty, as it was at creation.
        TargetAddresses(targets);
        m_targets = targets;
    } catch (const EDovrelError& error) {
        Dialogs().Error(QStringLiteral("The search addresses in %1 are left out: %2")
                            .arg(QDir::toNativeSeparators(m_settingsFilePath), error.text()));
    }
    // Kept even when it could not be parsed, because bTargetsClick opens the dialog with it.
    m_targetsLine = line;
}

void TfFindDevice::bTargetsClick()
{
    TfSearchTargets dialog(m_targetsLine, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Trims the ends and turns inner runs of white space into single spaces, so the stored value
    // is one line.
    const QString line = dialog.eTargets->text().simplified();
    // Loaded after the dialog has closed, so that the save starts from the file's present content
    // and not from what it held when the window opened.
    TSettingsFile settings = TSettingsFile::Load(m_settingsFilePath);
    settings.WriteString(SizeSection, TargetsKey, line);
    QString reason;
    if (!settings.Save(m_settingsFilePath, &reason)) {
        Dialogs().Error(QStringLiteral("The search addresses could not be saved to %1.\r\n%2")
                            .arg(QDir::toNativeSeparators(m_settingsFilePath), reason));
    }
    // A failed save does not stop the new targets: this window searches them all the same.
    m_targetsLine = line;
    m_targets = ParseTargetLine(line);
    bSearchClick();
}

void TfFindDevice::FormDestroy()
{
    SaveSize();
}

void TfFindDevice::RestoreSize()
{
    const TSettingsFile settings = TSettingsFile::Load(m_settingsFilePath);
    const int width = settings.ReadInteger(SizeSection, WidthKey, 0);
    const int height = settings.ReadInteger(SizeSection, HeightKey, 0);
    // A size that no screen could show is taken as none.
    const int most = 10000;
    // A missing key reads as 0, so one missing or bad value drops both: 12000 by 500 leaves the
    // design size. expandedTo raises width and height separately to the minimum.
    if (width > 0 && height > 0 && width <= most && height <= most)
        resize(QSize(width, height).expandedTo(minimumSize()));
}

void TfFindDevice::SaveSize() const
{
    TSettingsFile settings = TSettingsFile::Load(m_settingsFilePath);
    // Without stored keys this is 0 by 0, which differs from the window's real size.
    const QSize stored(settings.ReadInteger(SizeSection, WidthKey, 0),
                       settings.ReadInteger(SizeSection, HeightKey, 0));
    // The design size needs no key of its own until the operator has chosen another.
    if (stored == size() || (!settings.SectionPresent(SizeSection) && size() == minimumSize()))
        return;
    // Once the section exists, be it only for the Targets key, the design size is written too. A
    // window made larger and later shrunk back therefore opens small again.
    settings.WriteString(SizeSection, WidthKey, QString::number(width()));
    settings.WriteString(SizeSection, HeightKey, QString::number(height()));
    // The size is a convenience: a file that cannot be written keeps the old one, and the main
    // window reports its own write when the program ends.
    settings.Save(m_settingsFilePath, nullptr);
}

void TfFindDevice::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int panelHeight = Panel1->height();
    ListView->setGeometry(0, 0, width(), height() - panelHeight);
    Panel1->setGeometry(0, height() - panelHeight, width(), panelHeight);
    // Connect and Cancel keep to the right edge, the left column to the left one, and the help
    // button stays halfway between them.
    const int grown = width() - minimumWidth();
    const QList<QPushButton*> moving{btnNotFound, bSelect, bCancel};
    lSearchNotes->resize(m_designNotesWidth + grown, lSearchNotes->height());
    for (qsizetype i = 0; i < moving.size(); ++i) {
        QPushButton* button = moving.at(i);
        button->move(m_designButtonLeft.at(i) + (button == btnNotFound ? grown / 2 : grown),
                     button->y());
    }
}

void TfFindDevice::ShowSearchNotes(const QStringList& lines)
{
    // Two lines fit below the buttons; the whole text is the label's tooltip.
    const QString shown = lines.size() <= 2 ? lines.join(QLatin1Char('\n'))
                                            : lines.first() + QStringLiteral("\n... and %1 more "
                                                                             "(point here to read "
                                                                             "them)")
                                                                  .arg(lines.size() - 1);
    lSearchNotes->setText(shown);
    lSearchNotes->setToolTip(lines.join(QLatin1Char('\n')));
    lSearchNotes->setVisible(!lines.isEmpty());
}

void TfFindDevice::FitColumns()
{
    // The design's widths, wider where a caption beside the sort arrow or a row's text with the
    // warning mark would be cut; "Description" takes what is left.
    const QAbstractItemView* rows = ListView;
    for (int column = 0; column < ColumnCount - 1; ++column) {
        ListView->horizontalHeader()->resizeSection(
            column, std::max({ColumnWidths[column], CaptionWidth(column),
                              rows->sizeHintForColumn(column)}));
    }
}

int TfFindDevice::CaptionWidth(int column) const
{
    // The room the style leaves the caption in a section of the design's width tells what the
    // margins and the arrow take.
    const QHeaderView* header = ListView->horizontalHeader();
    QStyleOptionHeader option;
    option.initFrom(header);
    option.state |= QStyle::State_Horizontal;
    option.rect = QRect(0, 0, ColumnWidths[column], header->height());
    if (header->isSortIndicatorShown())
        option.sortIndicator = QStyleOptionHeader::SortDown;
    const QRect label = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
    const QString caption = ListView->horizontalHeaderItem(column)->text();
    return header->fontMetrics().horizontalAdvance(caption) + option.rect.width() - label.width();
}

void TfFindDevice::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored; running FormShow then would move the operator's mark back to row 0.
    if (!event->spontaneous())
        FormShow();
}

void TfFindDevice::FormShow()
{
    ListView->setFocus();
    const bool hasRows = ListView->rowCount() > 0;
    MarkRow(0);
    bSelect->setEnabled(hasRows);
}

void TfFindDevice::MarkRow(int row)
{
    if (row < 0 || row >= ListView->rowCount())
        return;
    // selectRow fires selectionChanged, whose handler calls this method again. The test ends that
    // loop, as the second call finds the row both current and selected.
    if (ListView->currentRow() != row || !ListView->selectionModel()->isRowSelected(row, {}))
        ListView->selectRow(row);
}

// Must be called while the rows still have their items, so FillList asks before it empties the
// table.
std::optional<TfFindDevice::TDeviceKey> TfFindDevice::MarkedDevice() const
{
    const int row = ListView->currentRow();
    if (row < 0)
        return std::nullopt;
    return TDeviceKey{ListView->item(row, 0)->text(), ListView->item(row, 1)->text()};
}

int TfFindDevice::RowOf(const TDeviceKey& device) const
{
    for (int row = 0; row < ListView->rowCount(); ++row) {
        // Both texts have to match, since several devices can answer at one address.
        if (ListView->item(row, 0)->text() == device.IP &&
            ListView->item(row, 1)->text() == device.MAC)
            return row;
    }
    return -1;
}

void TfFindDevice::bSearchClick()
{
    Search();
}

bool TfFindDevice::Search()
{
    const TWaitCursor wait;
    std::optional<TSearchProgress> own;
    if (!m_progress)
        own.emplace(this, SearchingText(SearchAdaptersOrNone(), m_targets));
    TSearchProgress& progress = m_progress ? *m_progress : *own;
    const TDeviceSearchRequest request{TSearchScope{true, m_targets}, std::nullopt,
                                       progress.StopRequest()};
    TDeviceSearchResult result;
    // The operator's input reaches only the progress window's Cancel meanwhile.
    m_runner.RunWaiting([&] { result = m_search->Run(request); });
    if (result.End == TDeviceSearchResult::Failed)
        Dialogs().Error(result.Error);
    if (result.End != TDeviceSearchResult::Searched)
        return false;
    FillList(result);
    return true;
}

void TfFindDevice::FillList(const TDeviceSearchResult& result)
{
    const int count = int(result.Devices.size());
    m_rowMarks.clear();
    m_rowDevices.clear();
    for (const TSearchedDevice& device : result.Devices) {
        const QString key = RowKey(DeviceRowTexts(device.Entry));
        m_rowDevices.insert(key, device.Entry);
        m_rowMarks.insert(key, {device.Notes.join(QLatin1Char('\n')), device.Warning,
                                device.Entry.FoundBy == TFoundBy::Address});
    }
    // The operator's choice outlives the refill while that device still answers.
    const std::optional<TDeviceKey> marked = MarkedDevice();
    ListView->setRowCount(0);
    ListView->setRowCount(count);
    for (int row = 0; row < count; ++row)
        SetRowTexts(row, DeviceRowTexts(result.Devices.at(row).Entry));
    // What the search could not reach is said once: over the empty list, or below the rows.
    m_emptyList->setText((result.NoDevice + result.Failures).join(QLatin1Char('\n')));
    m_emptyList->setVisible(count == 0);
    ShowSearchNotes(count > 0 ? result.Failures : QStringList());
    if (m_sortChosen)
        SortList();
    const int markedRow = marked ? RowOf(*marked) : -1;
    MarkRow(markedRow >= 0 ? markedRow : 0);
    bSelect->setEnabled(count > 0);
    FitColumns();
}

// Each cell of the row must already have its item; SetRowTexts is what creates them.
QStringList TfFindDevice::RowTexts(int row) const
{
    QStringList texts;
    for (int column = 0; column < ColumnCount; ++column)
        texts.append(ListView->item(row, column)->text());
    return texts;
}

void TfFindDevice::SetRowTexts(int row, const QStringList& texts)
{
    const TRowMark mark = m_rowMarks.value(RowKey(texts));
    for (int column = 0; column < ColumnCount; ++column) {
        // The table owns the new item and deletes the one it replaces, so a warning icon left by
        // the row's former device goes away during sorting.
        auto* item = new QTableWidgetItem(texts.at(column));
        item->setToolTip(mark.ToolTip);
        ListView->setItem(row, column, item);
    }
    if (mark.Warning)
        ListView->item(row, 0)->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
}

QList<TXPortdef> TfFindDevice::RowDevices(const QList<int>& rows) const
{
    QList<TXPortdef> devices;
    // The hash is asked instead of DeviceTable, because after a sort row 0 may show entry 3.
    for (const int row : rows)
        devices.append(m_rowDevices.value(RowKey(RowTexts(row))));
    return devices;
}

void TfFindDevice::CopyRows()
{
    QList<int> rows;
    for (const QModelIndex& index : ListView->selectionModel()->selectedRows())
        rows.append(index.row());
    if (rows.isEmpty())
        return;
    // The selection gives its rows in no promised order: rows 4 and 1 picked in that order are
    // copied as 1, 4, as they stand in the list.
    std::sort(rows.begin(), rows.end());
    QGuiApplication::clipboard()->setText(DevicesTabText(RowDevices(rows)));
}

void TfFindDevice::SaveList()
{
    const std::optional<QString> path =
        Dialogs().SaveFile(QStringLiteral("CSV files (*.csv)|*.csv"),
                           QDir(m_documentsFolder).filePath(QStringLiteral("devices.csv")));
    if (!path)
        return;
    QList<int> rows;
    for (int row = 0; row < ListView->rowCount(); ++row)
        rows.append(row);
    // The byte-order mark makes Excel read the file as UTF-8.
    const QByteArray bytes = "\xEF\xBB\xBF" + DevicesCsv(RowDevices(rows)).toUtf8();
    QFile file(*path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush())
        Dialogs().Error(QStringLiteral("The list could not be saved to %1: %2")
                            .arg(QDir::toNativeSeparators(*path), file.errorString()));
}

void TfFindDevice::ListViewColumnClick(int column)
{
    // A second click on a column reverses it, and another column starts ascending: clicks on 2, 2,
    // 3 give 2 ascending, 2 descending, 3 ascending.
    if (column == SortColumn) {
        SortDescending = !SortDescending;
    } else {
        SortColumn = column;
        SortDescending = false;
    }
    m_sortChosen = true;
    SortList();
}

int TfFindDevice::ListViewCompare(const QStringList& row1, const QStringList& row2) const
{
    return CompareDeviceRows(row1, row2, SortColumn, SortDescending);
}

void TfFindDevice::SortList()
{
    QList<QStringList> rows;
    for (int row = 0; row < ListView->rowCount(); ++row)
        rows.append(RowTexts(row));
    const QList<int> order =
        SortedRowOrder(rows, [this](const QStringList& row1, const QStringList& row2) {
            return ListViewCompare(row1, row2);
        });
    // The mark stays with its device, not with the row number.
    const int current = ListView->currentRow();
    for (int row = 0; row < order.size(); ++row)
        SetRowTexts(row, rows.at(order.at(row)));
    if (current >= 0)
        MarkRow(int(order.indexOf(current)));
    ListView->horizontalHeader()->setSortIndicatorShown(true);
    ListView->horizontalHeader()->setSortIndicator(SortColumn, SortDescending ? Qt::DescendingOrder
                                                                              : Qt::AscendingOrder);
    FitColumns();
}

void TfFindDevice::Choose(int result)
{
    const int row = ListView->currentRow();
    // With the list empty no row has the focus mark, and no address is there to take.
    const QString ip = row >= 0 ? ListView->item(row, 0)->text() : QString();
    // After this error the window stays open with its earlier selection values untouched.
    if (!IsValidIP(ip)) {
        Dialogs().Error(QStringLiteral("Invalid IP address !"));
        return;
    }
    // Both are set before done ends the dialog, so the caller can read them as soon as it has the
    // result.
    SelectedIP = ip;
    SelectedMAC = ListView->item(row, 1)->text();
    done(result);
}

void TfFindDevice::bSelectClick()
{
    Choose(ResultConnect);
}

void TfFindDevice::bChangeIPClick()
{
    // The IP-SETUP broadcast cannot reach a device behind a router: the change refuses it, and
    // the list says so before the change-IP window opens.
    const int row = ListView->currentRow();
    SelectedByAddress = row >= 0 && m_rowMarks.value(RowKey(RowTexts(row))).ByAddress;
    if (SelectedByAddress) {
        if (const std::optional<QString> routed =
                PresentAddressBehindRouter(ListView->item(row, 0)->text())) {
            Dialogs().Error(*routed);
            return;
        }
    }
    Choose(ResultChangeIP);
}

void TfFindDevice::reject()
{
    // QDialog's own reject would end with 0, which is none of the TResult values.
    done(ResultCancel);
}
