#include "device/uDeviceList.h"
#include "settings/uApplicationSpecifical.h"
#include "settings/uSettingsFile.h"
#include "support/NetIsolation.h"
#include "support/TDeviceBed.h"
#include "support/ui/ListRows.h"
#include "support/ui/TFakeDialogs.h"
#include "support/ui/WhenModal.h"
#include "ui/uMain.h"
#include "ui/uXFindDevice.h"
#include "ui/uXSearchTargets.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using TRows = QList<QStringList>;

// Numbers the list's columns from 0 in the order they are shown. The values also index the string
// lists made by ListRows and Row, so a moved column must move here too.
enum TColumn
{
    IPColumn,
    MACColumn,
    FirmwareColumn,
    TypeColumn,
    DescriptionColumn
};

// For tests that spell out an address in their expectations. The other values are fixed, so such a
// device is expected as "1-4-5.00" and "Kv100" unless the test changes them.
TSimDevice DeviceAt(const QString& ip, const QByteArray& description)
{
    TSimDevice device = Device(1, 4, 5, 0, 0, description);
    device.ip = ip;
    return device;
}

// Keeps the order in which the rows stand in the list, which is what the sorting tests compare.
QStringList Column(const TfFindDevice& window, int column)
{
    QStringList texts;
    for (const QStringList& row : ListRows(window))
        texts.append(row.at(column));
    return texts;
}

// Pass the bed's device, not the one handed to StartBed: the bed's copy has the address and MAC
// that the window will show.
QStringList Row(const TSimDevice& device, const QString& firmware, const QString& type,
                const QString& description)
{
    return {device.ip, device.mac, firmware, type, description};
}

// Sends a real mouse click to the header's viewport instead of calling a sort method, so the way
// from header to sorting is tested too. The x position is five pixels inside the section's left
// edge.
void ClickHeader(TfFindDevice& window, int column)
{
    QHeaderView* header = window.ListView->horizontalHeader();
    const QPoint point(header->sectionViewportPosition(column) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, point);
}

// What the window says over its empty list; empty while that area is hidden.
QString EmptyListText(const TfFindDevice& window)
{
    // isVisibleTo asks whether the label would show once the list does, so the answer does not
    // depend on the window being on the screen.
    const auto* label = window.findChild<QLabel*>(QStringLiteral("lEmptyList"));
    return label && label->isVisibleTo(window.ListView) ? label->text() : QString();
}

// Gives the first match, so it cannot tell two rows with one address apart. It returns -1 if the
// address is not listed; callers use the result directly as a row and need an address that is
// there.
int RowOf(const TfFindDevice& window, const QString& ip)
{
    for (int row = 0; row < window.ListView->rowCount(); ++row) {
        if (window.ListView->item(row, IPColumn)->text() == ip)
            return row;
    }
    return -1;
}

// The end of the line expected for an adapter whose sending the bed has blocked.
// everyAdapterFailing expects other wording, because that error arrives in a message box.
const QString NotPermitted = QStringLiteral("Socket Error # 1: Operation not permitted");
const QString FirewallLine = QStringLiteral(
    "Devices answer to UDP port 30718 of this computer, so a firewall must let those replies in.");

// The caption of the row with the focus mark.
QString FocusedIP(const TfFindDevice& window)
{
    // currentRow is -1 while no row has the focus, and item would then return a null pointer.
    const int row = window.ListView->currentRow();
    return row < 0 ? QString() : window.ListView->item(row, IPColumn)->text();
}

// The rows the operator sees marked.
QList<int> SelectedRows(const TfFindDevice& window)
{
    // Qt keeps the selection apart from the focused row. Tests compare this list with currentRow
    // to prove that the marked row is also the one the buttons act on.
    QList<int> rows;
    for (const QModelIndex& index : window.ListView->selectionModel()->selectedRows())
        rows.append(index.row());
    return rows;
}

// Clicks the middle of the third column; the list selects whole rows, so the column makes no
// difference. A failed QVERIFY leaves only this helper: the test is marked as failed but its next
// lines still run.
void ClickRow(TfFindDevice& window, const QString& ip)
{
    const int row = int(Column(window, IPColumn).indexOf(ip));
    QVERIFY(row >= 0);
    const QRect cell = window.ListView->visualRect(window.ListView->model()->index(row, 2));
    QTest::mouseClick(window.ListView->viewport(), Qt::LeftButton, {}, cell.center());
}

} // namespace

// Lets the mode be a column of test data, as emptyListSaysWhere needs.
Q_DECLARE_METATYPE(TDeviceBed::TMode)

class tst_FindDevice : public TWindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void design();
    void devicesInReplyOrder();
    void discoveryReplyOfOtherLength();
    void doubleAnswerGivesOneRow();
    void secondSearchFindsFewer();
    void noDevice();
    void lateRepliesLandInNoRow();
    void discoveryErrorKeepsRows();
    void searchKeepsWindowPainted_data();
    void searchKeepsWindowPainted();
    void errorAtCreationReported();
    void headerClicks();
    void sortKeptAfterSearchAgain();
    void focusStaysWithDevice();
    void markAfterSearchAgain_data();
    void markAfterSearchAgain();
    void markSurvivesDeselecting_data();
    void markSurvivesDeselecting();
    void columnsFitTheList();
    void columnsHoldTheirTexts_data();
    void columnsHoldTheirTexts();
    void resizedListTakesTheRoom();
    void sizeFromSettings_data();
    void sizeFromSettings();
    void results_data();
    void results();
    void mainWindowTakesAddress_data();
    void mainWindowTakesAddress();
    void rowsOfEveryAdapter();
    void oneAddressBehindTwoAdapters();
    void emptyListSaysWhere_data();
    void emptyListSaysWhere();
    void failingAdapterNamed_data();
    void failingAdapterNamed();
    void everyAdapterFailing();
    void copyRows();
    void saveList_data();
    void saveList();
    void saveListFromMainWindow();
    void addressesSearchedAndKept();
    void longSearchShowsProgress_data();
    void longSearchShowsProgress();
    void ownAddressNamedOnce_data();
    void ownAddressNamedOnce();
    void badAddressesRefused();
    void sharedAddressMarked();

private:
    // Builds the bed with the devices and enters it; the window is then opened in it.
    bool StartBed(const QList<TSimDevice>& devices,
                  TDeviceBed::TMode mode = TDeviceBed::TMode::Bridged);
    std::unique_ptr<TfFindDevice> OpenWindow();
    // The folder is passed with its trailing slash, the same form mainWindowTakesAddress gives to
    // the main window, so both use one settings file.
    QString SettingsPath() const { return SettingsFilePath(m_programFolder.path() + '/'); }
    // Opens "Search addresses...", types the line and presses OK, then Cancel if the dialog is
    // still open.
    void SearchAddresses(TfFindDevice& window, const QString& line);

    // Lives as long as the test object. Qt Test runs the slots in the order they are declared, so
    // a settings file left by one test is there for the next.
    QTemporaryDir m_programFolder;
    // One bed per test. Tests also change its devices through it between two searches; such
    // changes are followed by restart.
    std::unique_ptr<TDeviceBed> m_bed;
};

// If this fails, Qt Test runs none of the tests, which could not keep settings without the folder.
void tst_FindDevice::initTestCase()
{
    // No settings file: the type names keep their defaults.
    QVERIFY(m_programFolder.isValid());
}

void tst_FindDevice::init()
{
    StartWindowTest();
}

// Also runs after a failed or skipped test, when m_bed may still be null. The windows are locals
// of the tests, so they are gone before the devices they talked to.
void tst_FindDevice::cleanup()
{
    m_bed.reset();
    EndWindowTest();
}

// Serves tests with the bed's own adapter. Tests that need more adapters or a router create the
// bed themselves, since those have to be added before start.
bool tst_FindDevice::StartBed(const QList<TSimDevice>& devices, TDeviceBed::TMode mode)
{
    m_bed = std::make_unique<TDeviceBed>(mode);
    return m_bed->start(devices);
}

std::unique_ptr<TfFindDevice> tst_FindDevice::OpenWindow()
{
    auto window = std::make_unique<TfFindDevice>(SettingsPath(), m_programFolder.path());
    window->show();
    return window;
}

void tst_FindDevice::design()
{
    REQUIRE_ISOLATED_NETWORK();
    // The loopback bed offers no adapter to search through, so the layout is checked with an empty
    // list.
    QVERIFY(StartBed({}, TDeviceBed::TMode::Loopback));
    auto window = OpenWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("Find Device"));
    QVERIFY(!(window->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(window->windowFlags() & Qt::WindowSystemMenuHint));
    QCOMPARE(window->ListView->size(), QSize(521, 190));
    QStringList captions;
    QList<int> widths;
    for (int column = 0; column < window->ListView->columnCount(); ++column) {
        captions.append(window->ListView->horizontalHeaderItem(column)->text());
        widths.append(window->ListView->horizontalHeader()->sectionSize(column));
    }
    // The captions are compared letter by letter. copyRows expects the same words as the heading
    // of the copied text.
    QCOMPARE(captions, QStringList({"IP adress", "MAC adress", "Firmware", "Type", "Description"}));
    // "Description" fills the rest: 183 pixels inside a frame of two.
    const int rest = window->ListView->viewport()->width() - 334;
    // 334 is the sum of the four fixed widths, 90 + 105 + 60 + 79. With the list 521 wide and two
    // frame pixels on each side, 521 - 4 - 334 leaves 183.
    QCOMPARE(widths, QList<int>({90, 105, 60, 79, rest}));
    QCOMPARE(window->ListView->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(window->ListView->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(window->ListView->showGrid());
    QCOMPARE(window->bSearch->text(), QStringLiteral("Search again ..."));
    QCOMPARE(window->bChangeIP->text(), QStringLiteral("Change IP address"));
    QCOMPARE(window->btnNotFound->text(), QStringLiteral("Help! My device wasn't found!"));
    QCOMPARE(window->bSelect->text(), QStringLiteral("Co&nnect"));
    QCOMPARE(window->bCancel->text(), QStringLiteral("&Cancel"));
    QVERIFY(window->bSelect->isDefault());
    QVERIFY(!window->bSelect->icon().isNull());
    QVERIFY(!window->bCancel->icon().isNull());
}

void tst_FindDevice::devicesInReplyOrder()
{
    REQUIRE_ISOLATED_NETWORK();
    TSimDevice newer = Device(1, 4, 5, 3, 8, "Boiler room");
    newer.f6.delayMs = 80;
    TSimDevice older = Device(1, 4, 4, 99, 1, "Kotelna \xE8. 2");
    TSimDevice logger = Device(4, 4, 2, 0, 6, QByteArray(70, 'x'));
    logger.f6.delayMs = 40;
    QVERIFY(StartBed({newer, older, logger}));
    auto window = OpenWindow();
    const TSimDevice& a = m_bed->device(0);
    const TSimDevice& b = m_bed->device(1);
    const TSimDevice& c = m_bed->device(2);
    const TRows expected{
        Row(b, "1-4-4.99", "Kv104", QString::fromLatin1("Kotelna \xE8. 2")),
        Row(c, "4-4-2.00", "Kv110", QString(65, QLatin1Char('x'))),
        Row(a, "1-4-5.03", "Kv101", "Boiler room"),
    };
    QCOMPARE(ListRows(*window), expected);
    QCOMPARE(window->ListView->currentRow(), 0);
    QVERIFY(window->ListView->selectionModel()->isRowSelected(0, {}));
    QVERIFY(window->bSelect->isEnabled());
    QCOMPARE(window->focusWidget(), window->ListView);
}

// A discovery reply of length 29 or 31 still gives a row. Its MAC is not taken from the reply and
// reads "N/A", while firmware, type and description are filled as usual.
void tst_FindDevice::discoveryReplyOfOtherLength()
{
    REQUIRE_ISOLATED_NETWORK();
    TSimDevice shorter = Device(2, 6, 1, 2, 0, "short");
    shorter.f6.length = 29;
    TSimDevice longer = Device(3, 1, 0, 5, 0, "long");
    longer.f6.length = 31;
    longer.f6.delayMs = 40;
    QVERIFY(StartBed({shorter, longer}));
    auto window = OpenWindow();
    QCOMPARE(ListRows(*window),
             TRows({{m_bed->device(0).ip, "N/A", "2-6-1.02", "LAN adapter", "short"},
                    {m_bed->device(1).ip, "N/A", "3-1-0.05", "Kv200", "long"}}));
}

// A device answers every try of the discovery request, and no reply tells to which it answers:
// its copies are one row, however many came.
void tst_FindDevice::doubleAnswerGivesOneRow()
{
    REQUIRE_ISOLATED_NETWORK();
    TSimDevice twice = Device(1, 4, 5, 0, 0, "twice");
    twice.f6.count = 2;
    QVERIFY(StartBed({twice}));
    auto window = OpenWindow();
    QCOMPARE(ListRows(*window), TRows({Row(m_bed->device(0), "1-4-5.00", "Kv100", "twice")}));
}

void tst_FindDevice::secondSearchFindsFewer()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed({Device(1, 4, 5, 0, 0, "one"), Device(1, 4, 5, 0, 0, "two"),
                      Device(1, 4, 5, 0, 0, "three")}));
    auto window = OpenWindow();
    QCOMPARE(window->ListView->rowCount(), 3);
    // Only the device with index 1 plays on. The rows of the other two must disappear with the
    // next search, and the mark must land on the row that is left.
    QVERIFY(m_bed->restart({1}));
    window->bSearch->click();
    QCOMPARE(ListRows(*window), TRows({Row(m_bed->device(1), "1-4-5.00", "Kv100", "two")}));
    QCOMPARE(window->ListView->currentRow(), 0);
    QVERIFY(window->bSelect->isEnabled());
}

void tst_FindDevice::noDevice()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed({}));
    auto window = OpenWindow();
    QCOMPARE(window->ListView->rowCount(), 0);
    // Without a row only Connect is disabled. Change IP address stays enabled and answers a click
    // with an error box.
    QVERIFY(!window->bSelect->isEnabled());
    QVERIFY(window->bChangeIP->isEnabled());
    QVERIFY(window->bSearch->isEnabled());
    QVERIFY(window->btnNotFound->isEnabled());
    m_dialogs->ExpectBox(TFakeDialogs::TKind::Error);
    window->bChangeIP->click();
    m_dialogs->ExpectBox(TFakeDialogs::TKind::Error);
    // Called directly because click() does nothing on a disabled button. The handler itself must
    // refuse an empty choice, keep the window open and leave SelectedIP empty.
    window->bSelectClick();
    QCOMPARE(m_dialogs->Shown().size(), 2);
    QCOMPARE(m_dialogs->Shown().at(1).Text, QStringLiteral("Invalid IP address !"));
    QVERIFY(window->isVisible());
    QCOMPARE(window->SelectedIP, QString());
}

void tst_FindDevice::lateRepliesLandInNoRow()
{
    REQUIRE_ISOLATED_NETWORK();
    // Its type and version reply comes after the wait: it must not be read as its description,
    // nor as a device in the second search.
    TSimDevice lateQuery = Device(1, 4, 5, 0, 0, "late query");
    lateQuery.e4.delayMs = 300;
    // Its discovery reply comes well after the wait, which ends 200 ms after the last reply
    // (prompt's, at 40 ms): it must not be read as another device's reply.
    TSimDevice lateDiscovery = Device(2, 1, 1, 1, 0, "late discovery");
    // The last reply in time comes at 40 ms, so the wait ends near 240 ms, about 210 ms before
    // this one.
    lateDiscovery.f6.delayMs = 450;
    TSimDevice prompt = Device(4, 4, 2, 7, 5, "prompt");
    // Answers after the first device, so the rows keep one order whatever the load.
    prompt.f6.delayMs = 40;
    QVERIFY(StartBed({lateQuery, lateDiscovery, prompt}));
    auto window = OpenWindow();
    // The first device keeps its row because its discovery reply was in time; only firmware and
    // type are missing. The second device has no row at all.
    const TRows expected{Row(m_bed->device(0), "N/A", "N/A", "late query"),
                         Row(m_bed->device(2), "4-4-2.07", "Kv109", "prompt")};
    QCOMPARE(ListRows(*window), expected);
    // Replies left over from the first search could now turn up in the second, which must still
    // give the same two rows.
    window->bSearch->click();
    QCOMPARE(ListRows(*window), expected);
}

void tst_FindDevice::discoveryErrorKeepsRows()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed({Device(1, 4, 5, 0, 0, "kept")}));
    auto window = OpenWindow();
    const TRows before = ListRows(*window);
    QCOMPARE(before.size(), 1);
    // Changed after the window has opened, so the first searches succeed and only "Search again
    // ..." meets the empty reply. The restart puts the change into effect.
    m_bed->device(0).f6.length = 0;
    QVERIFY(m_bed->restart({0}));
    m_dialogs->ExpectBox(TFakeDialogs::TKind::Error);
    // A handler that let the error through would leave the click unaccepted.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("not accepted")));
    // QTest prints that warning for mouse events it sends itself; bSearch->click() sends none and
    // would not notice.
    QTest::mouseClick(window->bSearch, Qt::LeftButton);
    QCOMPARE(m_dialogs->Shown().last().Text, QStringLiteral("UDP Receive Error = 0."));
    // The failed search must not clear the list before it knows its result: the old row is still
    // there behind the error box.
    QCOMPARE(ListRows(*window), before);
}

void tst_FindDevice::searchKeepsWindowPainted_data()
{
    QTest::addColumn<bool>("again");
    QTest::addRow("the two searches at creation") << false;
    QTest::addRow("Search again") << true;
}

// The device traffic runs off the window's thread: its events are handled meanwhile, and the
// window keeps its controls as they were.
void tst_FindDevice::searchKeepsWindowPainted()
{
    QFETCH(bool, again);
    REQUIRE_ISOLATED_NETWORK();
    TSimDevice slow = Device(1, 4, 5, 0, 0, "slow");
    // Stretches the search to at least 150 ms, so a 20 ms timer has several chances to fire if the
    // event loop keeps running.
    slow.e4.delayMs = 150;
    QVERIFY(StartBed({slow}));
    // Stays null in the creation case until OpenWindow returns. The timer's handler uses this to
    // tell the two cases apart.
    std::unique_ptr<TfFindDevice> window = again ? OpenWindow() : nullptr;
    QStringList seen;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        // Ticks outside a search are ignored; the wait cursor is the sign that one is running.
        const QCursor* cursor = QApplication::overrideCursor();
        if (!cursor || cursor->shape() != Qt::WaitCursor)
            return;
        if (!window) {
            seen.append(QStringLiteral("creating"));
            return;
        }
        // Notes whether the three buttons are enabled at this moment. "1|1|1" means that the
        // search has disabled none of them.
        seen.append(QStringLiteral("%1|%2|%3")
                        .arg(window->bSearch->isEnabled())
                        .arg(window->bSelect->isEnabled())
                        .arg(window->bCancel->isEnabled()));
        // Paints at once, in the middle of the search, instead of queueing a paint for later.
        window->repaint();
    });
    watch.start(20);
    if (again)
        window->bSearch->click();
    else
        window = OpenWindow();
    watch.stop();
    // Folds equal ticks into one entry. A single entry proves that the state never changed between
    // ticks; an empty list would mean that no event was handled during the search, and fails as
    // well.
    seen.removeDuplicates();
    QCOMPARE(seen, QStringList{again ? "1|1|1" : "creating"});
    QCOMPARE(ListRows(*window), TRows{Row(m_bed->device(0), "1-4-5.00", "Kv100", "slow")});
}

void tst_FindDevice::errorAtCreationReported()
{
    REQUIRE_ISOLATED_NETWORK();
    TSimDevice empty = Device(1, 4, 5, 0, 0, "empty");
    empty.f6.length = 0;
    QVERIFY(StartBed({empty}));
    // One box: the pause and the second search are skipped.
    m_dialogs->ExpectBox(TFakeDialogs::TKind::Error);
    // The error comes up inside the constructor, and still the window must be created and shown,
    // with an empty list and Connect disabled.
    auto window = OpenWindow();
    QCOMPARE(m_dialogs->Shown().size(), 1);
    QCOMPARE(m_dialogs->Shown().first().Text, QStringLiteral("UDP Receive Error = 0."));
    QCOMPARE(window->ListView->rowCount(), 0);
    QVERIFY(window->isVisible());
    QVERIFY(!window->bSelect->isEnabled());
}

void tst_FindDevice::headerClicks()
{
    REQUIRE_ISOLATED_NETWORK();
    // Types, builds and addresses are chosen so that each of the five clicks below swaps the two
    // rows. A click that did nothing would therefore fail its comparison.
    TSimDevice nine = DeviceAt(QStringLiteral("10.77.0.9"), "b");
    nine.type = 3;
    nine.build = 20;
    TSimDevice ten = DeviceAt(QStringLiteral("10.77.0.10"), "a");
    ten.type = 2;
    ten.build = 10;
    // Listed in reply order, so that the first click visibly sorts.
    nine.f6.delayMs = 40;
    QVERIFY(StartBed({nine, ten}));
    auto window = OpenWindow();
    QCOMPARE(Column(*window, IPColumn), QStringList({"10.77.0.10", "10.77.0.9"}));
    QHeaderView* header = window->ListView->horizontalHeader();
    // The arrow is hidden until the first click, while the rows stand in reply order.
    QVERIFY(!header->isSortIndicatorShown());
    ClickHeader(*window, IPColumn);
    QCOMPARE(Column(*window, IPColumn), QStringList({"10.77.0.9", "10.77.0.10"}));
    QVERIFY(window->SortDescending);
    QVERIFY(header->isSortIndicatorShown());
    QCOMPARE(header->sortIndicatorSection(), int(IPColumn));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    ClickHeader(*window, IPColumn);
    QCOMPARE(Column(*window, IPColumn), QStringList({"10.77.0.10", "10.77.0.9"}));
    ClickHeader(*window, TypeColumn);
    // Another column starts in ascending order, whatever the direction was before. The next click
    // on that same column turns it round, as the two firmware clicks show.
    QCOMPARE(Column(*window, TypeColumn), QStringList({"Kv200", "LAN adapter"}));
    ClickHeader(*window, FirmwareColumn);
    QCOMPARE(Column(*window, FirmwareColumn), QStringList({"2-4-5.10", "3-4-5.20"}));
    ClickHeader(*window, FirmwareColumn);
    QCOMPARE(Column(*window, FirmwareColumn), QStringList({"3-4-5.20", "2-4-5.10"}));
    QCOMPARE(header->sortIndicatorSection(), int(FirmwareColumn));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
}

void tst_FindDevice::sortKeptAfterSearchAgain()
{
    REQUIRE_ISOLATED_NETWORK();
    TSimDevice second = Device(1, 4, 5, 0, 0, "Beta");
    TSimDevice first = Device(1, 4, 5, 0, 0, "alpha");
    // Answers after the others, so the reply order differs from the sorted order and a search that
    // dropped the sorting would show.
    first.f6.delayMs = 40;
    TSimDevice third = Device(1, 4, 5, 0, 0, "gamma");
    QVERIFY(StartBed({second, first, third}));
    auto window = OpenWindow();
    ClickHeader(*window, DescriptionColumn);
    // Upper and lower case count as equal: by character code "Beta" would come before "alpha".
    const QStringList sorted{"alpha", "Beta", "gamma"};
    QCOMPARE(Column(*window, DescriptionColumn), sorted);
    const QString marked = FocusedIP(*window);
    window->bSearch->click();
    QCOMPARE(Column(*window, DescriptionColumn), sorted);
    // The new search refills the list, so both the sorting and the mark have to be restored; the
    // selection must lie on the focused row again.
    QCOMPARE(FocusedIP(*window), marked);
    QCOMPARE(SelectedRows(*window), QList<int>({window->ListView->currentRow()}));
}

void tst_FindDevice::focusStaysWithDevice()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed({Device(1, 4, 5, 0, 0, "b"), Device(1, 4, 5, 0, 0, "a")}));
    auto window = OpenWindow();
    window->ListView->selectRow(0);
    ClickHeader(*window, DescriptionColumn);
    QCOMPARE(Column(*window, DescriptionColumn), QStringList({"a", "b"}));
    QCOMPARE(FocusedIP(*window), m_bed->device(0).ip);
    // Sorting moves device "b" from row 0 to row 1. Focus and selection must go with the device,
    // and Connect must then return its address and not that of the new row 0.
    QCOMPARE(window->ListView->selectionModel()->selectedRows().first().row(), 1);
    window->bSelect->click();
    QCOMPARE(window->SelectedIP, m_bed->device(0).ip);
}

void tst_FindDevice::markAfterSearchAgain_data()
{
    // Three devices answer in the order 0, 1, 2; the operator marks device 1, then the devices
    // answer "Search again ..." with other delays.
    QTest::addColumn<QList<int>>("playing");
    // Both lists use the device's index in the bed: "playing" names those that answer again,
    // "delays" holds one value for each of the three. "connected" is the device Connect must
    // choose.
    QTest::addColumn<QList<int>>("delays");
    QTest::addColumn<QString>("newMac");
    QTest::addColumn<int>("connected");
    // The replies now come in the order 2, 0, 1, so the marked device moves from row 1 to row 2
    // and takes the mark along.
    QTest::addRow("the marked device answers last: still marked")
        << QList<int>{0, 1, 2} << QList<int>{40, 80, 0} << QString() << 1;
    // Device 2 answers before device 0 and so stands in the first row, where the mark falls back
    // to.
    QTest::addRow("the marked device is gone: the first row")
        << QList<int>{0, 2} << QList<int>{40, 0, 0} << QString() << 2;
    // The address alone does not identify a device. The order is again 2, 0, 1, but the device at
    // the marked address now has another MAC, so the mark goes to row 0, which is device 2.
    QTest::addRow("another MAC at the marked address: the first row")
        << QList<int>{0, 1, 2} << QList<int>{40, 80, 0} << "02-00-00-00-AA-01" << 2;
}

void tst_FindDevice::markAfterSearchAgain()
{
    QFETCH(QList<int>, playing);
    QFETCH(QList<int>, delays);
    QFETCH(QString, newMac);
    QFETCH(int, connected);
    REQUIRE_ISOLATED_NETWORK();
    QList<TSimDevice> devices;
    for (int n = 0; n < 3; ++n) {
        devices.append(Device(1, 4, 5, 0, 0, QByteArray::number(n)));
        // Delays of 0, 40 and 80 ms fix the order of the first search.
        devices[n].f6.delayMs = 40 * n;
    }
    QVERIFY(StartBed(devices));
    auto window = OpenWindow();
    QCOMPARE(Column(*window, DescriptionColumn), QStringList({"0", "1", "2"}));
    ClickRow(*window, m_bed->device(1).ip);
    QCOMPARE(SelectedRows(*window), QList<int>({1}));
    for (int n = 0; n < 3; ++n)
        m_bed->device(n).f6.delayMs = delays.at(n);
    // An empty text means that the MAC stays as the bed gave it.
    if (!newMac.isEmpty())
        m_bed->device(1).mac = newMac;
    QVERIFY(m_bed->restart(playing));

    window->bSearch->click();

    const int row = window->ListView->currentRow();
    QCOMPARE(SelectedRows(*window), QList<int>({row}));
    // Device 1 answers last when it keeps its mark and is then in row 2; in the other cases the
    // first row is marked.
    QCOMPARE(row, connected == 1 ? 2 : 0);
    window->bSelect->click();
    QCOMPARE(window->SelectedIP, m_bed->device(connected).ip);
}

void tst_FindDevice::markSurvivesDeselecting_data()
{
    QTest::addColumn<bool>("onRow");
    QTest::addRow("Ctrl+click on the marked row") << true;
    QTest::addRow("Ctrl+click below the last row") << false;
}

// In a Qt list, Ctrl+click on a selected row would normally take the selection away. The window
// must always keep one row marked, so that Connect has a device to act on.
void tst_FindDevice::markSurvivesDeselecting()
{
    QFETCH(bool, onRow);
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed({Device(1, 4, 5, 0, 0, "a"), Device(1, 4, 5, 0, 0, "b")}));
    auto window = OpenWindow();
    QCOMPARE(SelectedRows(*window), QList<int>({0}));
    const QRect row =
        window->ListView->visualRect(window->ListView->model()->index(onRow ? 0 : 1, 2));
    // Two row heights below the middle of the last row lies the empty part of the list, where no
    // item takes the click.
    const QPoint point = onRow ? row.center() : row.center() + QPoint(0, 2 * row.height());
    QTest::mouseClick(window->ListView->viewport(), Qt::LeftButton, Qt::ControlModifier, point);
    QCOMPARE(SelectedRows(*window), QList<int>({window->ListView->currentRow()}));
}

void tst_FindDevice::columnsFitTheList()
{
    REQUIRE_ISOLATED_NETWORK();
    // More rows than the list shows, so the vertical scroll bar takes its place.
    QVERIFY(StartBed(QList<TSimDevice>(12, Device(1, 4, 5, 0, 0, "row"))));
    auto window = OpenWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->ListView->rowCount(), 12);
    QVERIFY(window->ListView->verticalScrollBar()->isVisible());
    QVERIFY(!window->ListView->horizontalScrollBar()->isVisible());
    // The design's widths, or more where a font needs it for the rows' texts; "Description"
    // takes the rest.
    const QList<int> design{90, 105, 60, 79};
    const QHeaderView* header = window->ListView->horizontalHeader();
    const QAbstractItemView* rows = window->ListView;
    int used = 0;
    for (int column = IPColumn; column < DescriptionColumn; ++column) {
        const int width = header->sectionSize(column);
        QCOMPARE(width, std::max(design.at(column), rows->sizeHintForColumn(column)));
        used += width;
    }
    QCOMPARE(header->sectionSize(DescriptionColumn), window->ListView->viewport()->width() - used);
}

void tst_FindDevice::columnsHoldTheirTexts_data()
{
    QTest::addColumn<int>("sorted");
    QTest::addRow("sorted by IP adress") << int(IPColumn);
    QTest::addRow("sorted by MAC adress") << int(MACColumn);
    QTest::addRow("sorted by Firmware") << int(FirmwareColumn);
    QTest::addRow("sorted by Type") << int(TypeColumn);
}

// The longest address with the warning mark beside it fits its column, and so does each caption
// beside the sort arrow.
void tst_FindDevice::columnsHoldTheirTexts()
{
    QFETCH(int, sorted);
    REQUIRE_ISOLATED_NETWORK();
    m_bed = std::make_unique<TDeviceBed>();
    AddSegmentAdapters(*m_bed);
    QVERIFY(m_bed->start(
        {OnOtherSegment(Device(1, 4, 5, 3, 8, "stray"), QStringLiteral("192.168.105.200"))}));
    auto window = OpenWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->ListView->rowCount(), 1);
    QVERIFY(!window->ListView->item(0, IPColumn)->icon().isNull());
    ClickHeader(*window, sorted);
    QHeaderView* header = window->ListView->horizontalHeader();
    const QAbstractItemView* rows = window->ListView;
    QVERIFY(rows->sizeHintForColumn(IPColumn) <= header->sectionSize(IPColumn));
    QStyleOptionHeader option;
    option.initFrom(header);
    option.state |= QStyle::State_Horizontal;
    option.rect = QRect(0, 0, header->sectionSize(sorted), header->height());
    option.sortIndicator = QStyleOptionHeader::SortDown;
    const QString caption = window->ListView->horizontalHeaderItem(sorted)->text();
    const QRect label = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
    QVERIFY2(header->fontMetrics().horizontalAdvance(caption) <= label.width(),
             qPrintable(QStringLiteral("%1 in %2").arg(caption).arg(label.width())));
}

// Larger, the list shows every row; the size is kept for the next opening.
void tst_FindDevice::resizedListTakesTheRoom()
{
    REQUIRE_ISOLATED_NETWORK();
    QFile::remove(SettingsPath());
    QVERIFY(StartBed(QList<TSimDevice>(10, Device(1, 4, 5, 0, 0, "row"))));
    auto window = OpenWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->minimumSize(), QSize(521, 294));
    QVERIFY(window->ListView->verticalScrollBar()->isVisible());
    window->resize(900, 500);
    QTRY_COMPARE(window->ListView->geometry(), QRect(0, 0, 900, 396));
    QCOMPARE(window->Panel1->geometry(), QRect(0, 396, 900, 104));
    // The buttons follow the edges: the left column stays, Connect and Cancel keep their room to
    // the right edge, and the help button keeps halfway.
    QCOMPARE(window->bSearch->geometry(), QRect(8, 8, 137, 25));
    QCOMPARE(window->bTargets->geometry(), QRect(8, 72, 137, 25));
    QCOMPARE(window->bCancel->geometry(), QRect(900 - 8 - 77, 24, 77, 25));
    QCOMPARE(window->bSelect->geometry(), QRect(900 - 92 - 77, 24, 77, 25));
    QCOMPARE(window->btnNotFound->geometry(), QRect(156 + (900 - 521) / 2, 24, 177, 25));
    QTRY_VERIFY(!window->ListView->verticalScrollBar()->isVisible());
    QCOMPARE(window->ListView->rowCount(), 10);
    window.reset();
    const TSettingsFile settings = TSettingsFile::Load(SettingsPath());
    QCOMPARE(settings.ReadInteger("FindDevice", "Width", 0), 900);
    QCOMPARE(settings.ReadInteger("FindDevice", "Height", 0), 500);
    window = OpenWindow();
    QCOMPARE(window->size(), QSize(900, 500));
    QCOMPARE(window->ListView->size(), QSize(900, 396));
}

void tst_FindDevice::sizeFromSettings_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QSize>("size");
    // Whether closing at that size leaves the file as it was.
    QTest::addColumn<bool>("unchanged");
    // Closing at the design size must not add the keys to a file that has none.
    QTest::addRow("no size kept: the design size, and no key")
        << QByteArray() << QSize(521, 294) << true;
    QTest::addRow("a size kept") << QByteArray("[FindDevice]\nWidth=700\nHeight=400\n")
                                 << QSize(700, 400) << true;
    // Each side is raised to its own minimum. The file then gets the size really used, so it
    // changes.
    QTest::addRow("below the design size: the design size")
        << QByteArray("[FindDevice]\nWidth=300\nHeight=100\n") << QSize(521, 294) << false;
    // Only the height is raised, from 100 to 294; the width of 800 is kept.
    QTest::addRow("one side below it")
        << QByteArray("[FindDevice]\nWidth=800\nHeight=100\n") << QSize(800, 294) << false;
    // One unreadable side drops both: the valid height of 400 is not used either.
    QTest::addRow("no number") << QByteArray("[FindDevice]\nWidth=wide\nHeight=400\n")
                               << QSize(521, 294) << false;
    // Too large a width is not cut down to the screen; the whole size falls back to the design
    // size.
    QTest::addRow("larger than any screen")
        << QByteArray("[FindDevice]\nWidth=90000\nHeight=400\n") << QSize(521, 294) << false;
}

void tst_FindDevice::sizeFromSettings()
{
    QFETCH(QByteArray, settings);
    QFETCH(QSize, size);
    QFETCH(bool, unchanged);
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed({}, TDeviceBed::TMode::Loopback));
    QFile file(SettingsPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(settings);
    file.close();
    {
        const TfFindDevice window(SettingsPath(), m_programFolder.path());
        QCOMPARE(window.size(), size);
    }
    QVERIFY(file.open(QIODevice::ReadOnly) || settings.isEmpty());
    const TSettingsFile kept = TSettingsFile::FromText(file.readAll());
    file.close();
    if (unchanged) {
        QCOMPARE(kept.ToText(), TSettingsFile::FromText(settings).ToText());
    } else {
        QCOMPARE(kept.ReadInteger("FindDevice", "Width", 0), size.width());
        QCOMPARE(kept.ReadInteger("FindDevice", "Height", 0), size.height());
    }
    QFile::remove(SettingsPath());
}

void tst_FindDevice::results_data()
{
    QTest::addColumn<QString>("action");
    // The codes belong to this window and are not those of QDialog: Cancel and Esc give 2, where
    // QDialog::Rejected is 0. A chosenRow of -1 means that SelectedIP and SelectedMAC stay empty.
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("chosenRow");
    QTest::addRow("Connect") << "connect" << 1 << 0;
    QTest::addRow("Enter presses Connect") << "enter" << 1 << 0;
    // Connect is the default button, but Enter must press the button that has the focus.
    QTest::addRow("Enter on the focused Cancel presses it") << "enter on cancel" << 2 << -1;
    QTest::addRow("Enter on the focused Help! presses it") << "enter on not found" << 4 << -1;
    QTest::addRow("double-click on the second row") << "double-click" << 1 << 1;
    QTest::addRow("Change IP address") << "change" << 6 << 0;
    QTest::addRow("Help! My device wasn't found!") << "not found" << 4 << -1;
    QTest::addRow("Cancel") << "cancel" << 2 << -1;
    QTest::addRow("Esc") << "esc" << 2 << -1;
}

void tst_FindDevice::results()
{
    QFETCH(QString, action);
    QFETCH(int, result);
    QFETCH(int, chosenRow);
    REQUIRE_ISOLATED_NETWORK();
    TSimDevice withMac = Device(1, 4, 5, 0, 0, "first");
    TSimDevice withoutMac = Device(1, 4, 5, 0, 0, "second");
    withoutMac.f6.length = 31;
    withoutMac.f6.delayMs = 40;
    QVERIFY(StartBed({withMac, withoutMac}));
    TfFindDevice window(SettingsPath(), m_programFolder.path());
    const QMap<QString, std::function<void()>> actions{
        {"connect", [&] { window.bSelect->click(); }},
        {"enter", [&] { QTest::keyClick(window.ListView, Qt::Key_Return); }},
        {"enter on cancel",
         [&] {
             window.bCancel->setFocus();
             QTest::keyClick(window.bCancel, Qt::Key_Return);
         }},
        {"enter on not found",
         [&] {
             window.btnNotFound->setFocus();
             QTest::keyClick(window.btnNotFound, Qt::Key_Enter, Qt::KeypadModifier);
         }},
        {"double-click",
         [&] {
             QWidget* viewport = window.ListView->viewport();
             const QPoint cell =
                 window.ListView->visualRect(window.ListView->model()->index(1, 2)).center();
             QTest::mouseClick(viewport, Qt::LeftButton, {}, cell);
             QTest::mouseDClick(viewport, Qt::LeftButton, {}, cell);
         }},
        {"change", [&] { window.bChangeIP->click(); }},
        {"not found", [&] { window.btnNotFound->click(); }},
        {"cancel", [&] { window.bCancel->click(); }},
        {"esc", [&] { QTest::keyClick(&window, Qt::Key_Escape); }},
    };
    QTimer::singleShot(0, &window, actions.value(action));
    // An action that does not close the window fails the test instead of hanging it.
    QTimer::singleShot(10000, &window, [&] { window.done(-1); });
    QCOMPARE(window.exec(), result);
    const QStringList ips{m_bed->device(0).ip, m_bed->device(1).ip};
    const QStringList macs{m_bed->device(0).mac, QStringLiteral("N/A")};
    QCOMPARE(window.SelectedIP, chosenRow < 0 ? QString() : ips.at(chosenRow));
    QCOMPARE(window.SelectedMAC, chosenRow < 0 ? QString() : macs.at(chosenRow));
}

void tst_FindDevice::mainWindowTakesAddress_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("ip");
    QTest::addRow("Connect puts the address in") << 1 << "10.77.0.2";
    QTest::addRow("Cancel leaves it") << 2 << "192.168.1.50";
}

void tst_FindDevice::mainWindowTakesAddress()
{
    QFETCH(int, result);
    QFETCH(QString, ip);
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed({Device(1, 4, 5, 0, 0, "only")}));
    TfDovrel dovrel(m_programFolder.path() + QLatin1Char('/'));
    dovrel.EdtIP->setText(QStringLiteral("192.168.1.50"));
    bool shown = false;
    // The window shows once the searches of its creation are done; events run during them.
    QTimer poll;
    // The click on BtnFindDevice returns only after the window has closed, so its button must be
    // pressed from a timer that runs meanwhile.
    connect(&poll, &QTimer::timeout, &dovrel, [&] {
        TfFindDevice* window = dovrel.FFindDevice;
        if (!window || !window->isVisible())
            return;
        // Stopped before the click, so that a further tick cannot press the button again.
        poll.stop();
        shown = window->ListView->rowCount() == 1;
        const QMap<int, QPushButton*> buttons{{1, window->bSelect}, {2, window->bCancel}};
        buttons.value(result)->click();
    });
    poll.start(10);
    dovrel.BtnFindDevice->click();
    QVERIFY(shown);
    // The main window's pointer must be null again once the window has closed.
    QVERIFY(!dovrel.FFindDevice);
    QCOMPARE(dovrel.EdtIP->text(), ip);
}

void tst_FindDevice::rowsOfEveryAdapter()
{
    REQUIRE_ISOLATED_NETWORK();
    m_bed = std::make_unique<TDeviceBed>();
    AddSegmentAdapters(*m_bed);
    // Adapters must exist before the bed starts, so StartBed cannot be used. The second device
    // belongs to the other adapter's network; the third is on the same segment but has an address
    // that fits neither network.
    QVERIFY(m_bed->start(
        {DeviceAt(QStringLiteral("10.77.0.2"), "near"),
         OnOtherSegment(Device(3, 4, 1, 0, 0, "beside"), QStringLiteral("192.168.5.20")),
         OnOtherSegment(Device(1, 4, 5, 3, 8, "stray"), QStringLiteral("10.9.9.9"))}));
    auto window = OpenWindow();
    // One row each, though the first segment's device heard the search through two adapters;
    // the device outside every subnet told its type, firmware and description.
    QCOMPARE(SortedRows(*window), TRows({Row(m_bed->device(0), "1-4-5.00", "Kv100", "near"),
                                         Row(m_bed->device(2), "1-4-5.03", "Kv101", "stray"),
                                         Row(m_bed->device(1), "3-4-1.00", "Kv200", "beside")}));
    // Adapters 0 and 2 are both on the 10.77 network, adapter 1 is on 192.168.5.
    const QString first = m_bed->adapterName(0);
    const QString same = m_bed->adapterName(2);
    const QString other = m_bed->adapterName(1);
    const QMap<QString, QStringList> toolTips{
        {"10.77.0.2",
         {"Found through adapter " + first + " (10.77.0.1/16).",
          "Found through adapter " + same + " (10.77.0.200/16)."}},
        {"192.168.5.20", {"Found through adapter " + other + " (192.168.5.10/24)."}},
        {"10.9.9.9",
         {"10.9.9.9 is outside the network of adapter " + other +
          " (192.168.5.10/24): give the device an address in that network before uploading to "
          "it."}}};
    for (auto it = toolTips.cbegin(); it != toolTips.cend(); ++it) {
        const int row = RowOf(*window, it.key());
        QVERIFY2(it.value().contains(window->ListView->item(row, DescriptionColumn)->toolTip()),
                 qPrintable(window->ListView->item(row, DescriptionColumn)->toolTip()));
        QCOMPARE(window->ListView->item(row, IPColumn)->toolTip(),
                 window->ListView->item(row, DescriptionColumn)->toolTip());
        // The icon marks only the device outside its adapter's network.
        QCOMPARE(window->ListView->item(row, IPColumn)->icon().isNull(), it.key() != "10.9.9.9");
    }
    // The mark stays with its device through sorting.
    ClickHeader(*window, DescriptionColumn);
    QVERIFY(!window->ListView->item(RowOf(*window, "10.9.9.9"), IPColumn)->icon().isNull());
    QCOMPARE(EmptyListText(*window), QString());
}

// Two devices with one address, each on the segment of its own adapter: the second to answer the
// search is the first to answer each query, and still every row shows its own device.
void tst_FindDevice::oneAddressBehindTwoAdapters()
{
    REQUIRE_ISOLATED_NETWORK();
    m_bed = std::make_unique<TDeviceBed>();
    m_bed->addAdapter(1, OtherSegmentAdapter);
    const QString ip = QStringLiteral("10.9.9.9");
    TSimDevice first = DeviceAt(ip, "first");
    // The first device wins the discovery but takes 100 ms over the query, while the second is
    // found 50 ms later and answers the query at once. Matching replies by address alone would
    // give the first row the firmware and type of the second.
    first.e4.delayMs = 100;
    TSimDevice second = OnOtherSegment(Device(3, 4, 1, 0, 0, "second"), ip);
    second.f6.delayMs = 50;
    QVERIFY(m_bed->start({first, second}));
    auto window = OpenWindow();
    QCOMPARE(SortedRows(*window), TRows({Row(m_bed->device(0), "1-4-5.00", "Kv100", "first"),
                                         Row(m_bed->device(1), "3-4-1.00", "Kv200", "second")}));
}

void tst_FindDevice::emptyListSaysWhere_data()
{
    QTest::addColumn<TDeviceBed::TMode>("mode");
    QTest::addColumn<QString>("text");
    // %1 stands for the adapter's name, which is known only once the bed runs; the test fills it
    // in.
    QTest::addRow("one adapter, no device")
        << TDeviceBed::TMode::Bridged
        << "No device answered through adapter %1 (10.77.0.1/16).\n" + FirewallLine;
    QTest::addRow("no adapter but loopback")
        << TDeviceBed::TMode::Loopback
        << QStringLiteral("No device was searched for: this computer has no network adapter that "
                          "is up, can broadcast and has an IPv4 address.");
}

void tst_FindDevice::emptyListSaysWhere()
{
    QFETCH(TDeviceBed::TMode, mode);
    QFETCH(QString, text);
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed({}, mode));
    auto window = OpenWindow();
    QCOMPARE(window->ListView->rowCount(), 0);
    QCOMPARE(EmptyListText(*window), text.replace("%1", m_bed->adapterName(0)));
    QVERIFY(!window->bSelect->isEnabled());
}

void tst_FindDevice::failingAdapterNamed_data()
{
    QTest::addColumn<bool>("deviceOnFirst");
    QTest::addRow("below the rows found through the others") << true;
    QTest::addRow("in the empty list's text") << false;
}

void tst_FindDevice::failingAdapterNamed()
{
    QFETCH(bool, deviceOnFirst);
    REQUIRE_ISOLATED_NETWORK();
    m_bed = std::make_unique<TDeviceBed>();
    m_bed->addAdapter(1, OtherSegmentAdapter);
    QList<TSimDevice> devices{OnOtherSegment(TSimDevice(), "192.168.5.20")};
    if (deviceOnFirst)
        devices.append(DeviceAt("10.77.0.2", "near"));
    QVERIFY(m_bed->start(devices));
    QVERIFY2(m_bed->blockSendingFrom("192.168.5.10"), qPrintable(m_bed->error()));
    auto window = OpenWindow();
    const QString failure = "Could not send through adapter " + m_bed->adapterName(1) +
                            " (192.168.5.10/24): " + NotPermitted;
    const QString found = "adapter " + m_bed->adapterName(0) + " (10.77.0.1/16).";
    if (deviceOnFirst) {
        QCOMPARE(Column(*window, IPColumn), QStringList{"10.77.0.2"});
        // The failure is said once, below the rows, not in every row's tooltip.
        QCOMPARE(window->ListView->item(0, MACColumn)->toolTip(), "Found through " + found);
        QVERIFY(window->lSearchNotes->isVisibleTo(window.get()));
        QCOMPARE(window->lSearchNotes->text(), failure);
    } else {
        QCOMPARE(window->ListView->rowCount(), 0);
        QVERIFY(!window->lSearchNotes->isVisibleTo(window.get()));
        QCOMPARE(EmptyListText(*window),
                 "No device answered through " + found + "\n" + FirewallLine + "\n" + failure);
    }
}

void tst_FindDevice::everyAdapterFailing()
{
    REQUIRE_ISOLATED_NETWORK();
    m_bed = std::make_unique<TDeviceBed>();
    m_bed->addAdapter(1, OtherSegmentAdapter);
    // The device would answer, but no search reaches it once both adapters are blocked.
    QVERIFY(m_bed->start({DeviceAt("10.77.0.2", "near")}));
    QVERIFY(m_bed->blockSendingFrom(m_bed->clientIP()));
    QVERIFY(m_bed->blockSendingFrom("192.168.5.10"));
    m_dialogs->ExpectBox(TFakeDialogs::TKind::Error);
    auto window = OpenWindow();
    // If no adapter can send, one box reports the socket error, although opening normally searches
    // twice.
    QCOMPARE(m_dialogs->Shown().size(), 1);
    QCOMPARE(m_dialogs->Shown().first().Text,
             QStringLiteral("Socket Error # 1\r\nOperation not permitted"));
    QCOMPARE(window->ListView->rowCount(), 0);
}

void tst_FindDevice::SearchAddresses(TfFindDevice& window, const QString& line)
{
    // The click on bTargets blocks while the dialog is open, so the code that fills it in is
    // queued first and runs inside the dialog's event loop.
    QTimer::singleShot(0, &window, [line] {
        auto* dialog = qobject_cast<TfSearchTargets*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->eTargets->setText(line);
        dialog->bOK->click();
        // A refused line leaves the dialog open; without Cancel the click that opened it would not
        // return.
        if (dialog->isVisible())
            dialog->bCancel->click();
    });
    window.bTargets->click();
}

void tst_FindDevice::longSearchShowsProgress_data()
{
    QTest::addColumn<bool>("atCreation");
    QTest::addRow("Search again, over the window") << false;
    QTest::addRow("the searches at creation, before the window shows") << true;
}

// A search that lasts (here the echo to a silent address) shows what it searches, and Cancel
// stops it: the list keeps what it had, and the search's notes do not come.
void tst_FindDevice::longSearchShowsProgress()
{
    QFETCH(bool, atCreation);
    REQUIRE_ISOLATED_NETWORK();
    QFile::remove(SettingsPath());
    QVERIFY(StartBed({DeviceAt(QStringLiteral("10.77.0.2"), "near")}));
    QString shown;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&shown] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<QProgressDialog*>(widget);
            if (!progress || progress->objectName() != "fSearching" || !progress->isVisible())
                continue;
            shown = progress->labelText();
            QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
        }
    });
    watch.start(50);
    const QString silent = QStringLiteral("10.77.0.9");
    std::unique_ptr<TfFindDevice> window;
    if (atCreation) {
        TSettingsFile settings;
        settings.WriteString("FindDevice", "Targets", silent);
        QVERIFY(settings.Save(SettingsPath(), nullptr));
        window = OpenWindow();
    } else {
        window = OpenWindow();
        QCOMPARE(window->ListView->rowCount(), 1);
        SearchAddresses(*window, silent);
    }
    watch.stop();
    QCOMPARE(shown, "Searching for devices through " + m_bed->adapterName(0) +
                        " (10.77.0.1/16) and at 1 address ...");
    // Stopped in its echo to the silent address, the search's rows never came.
    QCOMPARE(window->ListView->rowCount(), atCreation ? 0 : 1);
    QVERIFY(!window->lSearchNotes->isVisibleTo(window.get()));
    QFile::remove(SettingsPath());
}

void tst_FindDevice::ownAddressNamedOnce_data()
{
    QTest::addColumn<bool>("withDevice");
    QTest::addRow("below the rows") << true;
    QTest::addRow("over the empty list") << false;
}

// This computer's own address among the search addresses is named as such, once, and not taken
// for a computer that answers ICMP echo.
void tst_FindDevice::ownAddressNamedOnce()
{
    QFETCH(bool, withDevice);
    REQUIRE_ISOLATED_NETWORK();
    QFile::remove(SettingsPath());
    QVERIFY(StartBed(withDevice ? QList<TSimDevice>{DeviceAt(QStringLiteral("10.77.0.2"), "near")}
                                : QList<TSimDevice>{}));
    auto window = OpenWindow();
    SearchAddresses(*window, QStringLiteral("10.77.0.1"));
    const QString own = QStringLiteral(
        "10.77.0.1 is an address of this computer, not of a device: it was not asked.");
    QCOMPARE(window->ListView->rowCount(), withDevice ? 1 : 0);
    if (withDevice) {
        QCOMPARE(window->lSearchNotes->text(), own);
        QVERIFY(!window->ListView->item(0, IPColumn)->toolTip().contains(own));
    } else {
        QVERIFY2(EmptyListText(*window).contains(own), qPrintable(EmptyListText(*window)));
    }
    const QString shown = window->lSearchNotes->text() + EmptyListText(*window);
    QVERIFY2(!shown.contains(QLatin1String("ICMP echo")) &&
                 !shown.contains(QLatin1String("answered at 10.77.0.1")),
             qPrintable(shown));
    QCOMPARE(shown.count(own), 1);
    QFile::remove(SettingsPath());
}

// The addresses given in the dialog are searched at once, kept in dvl.ini and searched by the
// next window from its first search on; a routed row is no outsider, and its address cannot be
// changed from here.
void tst_FindDevice::addressesSearchedAndKept()
{
    REQUIRE_ISOLATED_NETWORK();
    QFile::remove(SettingsPath());
    m_bed = std::make_unique<TDeviceBed>();
    // The router, like an adapter, must be there before start.
    m_bed->addRouter();
    QVERIFY(m_bed->start({DeviceAt(QStringLiteral("10.77.0.2"), "near"),
                          BehindRouter(DeviceAt(QString(), "far"), QStringLiteral("10.2.0.20"))}));
    const TRows both{Row(m_bed->device(1), "1-4-5.00", "Kv100", "far"),
                     Row(m_bed->device(0), "1-4-5.00", "Kv100", "near")};
    {
        auto window = OpenWindow();
        QCOMPARE(SortedRows(*window), TRows{both.at(1)});
        // The spaces around the line are left out when it is stored, as the file check below
        // shows.
        SearchAddresses(*window, QStringLiteral(" 10.2.0.0/24 "));
        QCOMPARE(SortedRows(*window), both);
    }
    QFile settings(SettingsPath());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QVERIFY2(settings.readAll().contains("[FindDevice]\nTargets=10.2.0.0/24\n"),
             qPrintable(SettingsPath()));
    // Nothing is typed this time: the far device can appear only because the kept addresses are
    // read from the file.
    auto window = OpenWindow();
    QCOMPARE(SortedRows(*window), both);
    const int row = RowOf(*window, QStringLiteral("10.2.0.20"));
    QCOMPARE(window->ListView->item(row, DescriptionColumn)->toolTip(),
             "Found by its address 10.2.0.20, through the router of adapter " +
                 m_bed->adapterName(0) + " (10.77.0.1/16).");
    QVERIFY(window->ListView->item(row, IPColumn)->icon().isNull());
    ClickRow(*window, QStringLiteral("10.2.0.20"));
    m_dialogs->ExpectBox(TFakeDialogs::TKind::Error);
    window->bChangeIP->click();
    QCOMPARE(m_dialogs->Shown().last().Text,
             "10.2.0.20 lies behind the router " + RouterAddress +
                 ": the IP-SETUP command is a broadcast, which no router passes on. Change the "
                 "address from a computer on the device's own network.");
    QVERIFY(window->isVisible());
    QVERIFY(window->SelectedIP.isEmpty());
    // The refusal must come before anything is sent: the bed has seen no setup command.
    QVERIFY(m_bed->ipSetupLog().isEmpty());
}

// A bad line is refused in the dialog, naming the target; what was kept stays, and so do the
// rows.
void tst_FindDevice::badAddressesRefused()
{
    REQUIRE_ISOLATED_NETWORK();
    {
        // The block closes the file, so the text is on disk before the window reads it.
        QFile settings(SettingsPath());
        QVERIFY(settings.open(QIODevice::WriteOnly) &&
                settings.write("[FindDevice]\nTargets=10.77.0.2\n") > 0);
    }
    QVERIFY(StartBed({DeviceAt(QStringLiteral("10.77.0.2"), "near")}));
    auto window = OpenWindow();
    m_dialogs->ExpectBox(TFakeDialogs::TKind::Error);
    // The first address is valid, yet the whole line is refused. A /16 holds 2^16 - 2 = 65534
    // addresses, far above the limit of 4096.
    SearchAddresses(*window, QStringLiteral("10.2.0.20 10.2.0.0/16"));
    QCOMPARE(m_dialogs->Shown().last().Text,
             QStringLiteral("\"10.2.0.0/16\" holds 65534 addresses: a search covers at most 4096"));
    QCOMPARE(Column(*window, IPColumn), QStringList{"10.77.0.2"});
    QFile settings(SettingsPath());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QVERIFY(settings.readAll().contains("Targets=10.77.0.2\n"));
    QFile::remove(SettingsPath());
}

// Devices with two MACs at one address: both rows marked and told why, neither with the other's
// fields.
void tst_FindDevice::sharedAddressMarked()
{
    REQUIRE_ISOLATED_NETWORK();
    const QString ip = QStringLiteral("10.77.0.50");
    // Both devices with one address are on the same segment, unlike in
    // oneAddressBehindTwoAdapters, so their query replies cannot be told apart by adapter.
    QVERIFY(StartBed({DeviceAt(ip, "first"), DeviceAt(ip, "second"),
                      DeviceAt(QStringLiteral("10.77.0.9"), "alone")}));
    auto window = OpenWindow();
    const QString text = "2 devices answer at 10.77.0.50: give each an address of its own "
                         "(Change IP address picks a device by its MAC)";
    for (const QStringList& row : SortedRows(*window)) {
        // The MAC finds the row in the window's own order; RowOf would return the first row for
        // both devices.
        const int at = int(Column(*window, MACColumn).indexOf(row.at(MACColumn)));
        const QTableWidgetItem* item = window->ListView->item(at, IPColumn);
        if (row.at(IPColumn) == ip) {
            // Firmware, type and description stay "N/A" instead of risking the values of the other
            // device.
            QCOMPARE(row.mid(FirmwareColumn), QStringList({"N/A", "N/A", "N/A"}));
            // Only the tooltip's first line is compared; other lines may follow it.
            QCOMPARE(item->toolTip().section('\n', 0, 0), text);
            QVERIFY(!item->icon().isNull());
        } else {
            QCOMPARE(row.at(DescriptionColumn), QStringLiteral("alone"));
            QVERIFY(item->icon().isNull());
        }
    }
    // The loop above would also pass with rows missing, so the count is checked as well.
    QCOMPARE(window->ListView->rowCount(), 3);
}

QTEST_MAIN(tst_FindDevice)
void tst_FindDevice::copyRows()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed({Device(1, 4, 5, 3, 8, "north, \"upper\" hall"), Device(4, 4, 2, 0, 6, "b")}));
    auto window = OpenWindow();
    // Text left from before must not be able to pass the comparison.
    QGuiApplication::clipboard()->clear();
    ClickRow(*window, m_bed->device(0).ip);
    // Ctrl+C, as the context menu's "Copy" does.
    QTest::keySequence(window->ListView, QKeySequence::Copy);
    const TSimDevice& device = m_bed->device(0);
    // The copy has a heading, tabs between the fields and CR LF after each line. A field with
    // quotes is put in quotes and its own are doubled, so north, "upper" hall becomes "north,
    // ""upper"" hall". The second device is not marked and is left out.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             "IP adress\tMAC adress\tFirmware\tType\tDescription\r\n" + device.ip + '\t' +
                 device.mac + "\t1-4-5.03\tKv101\t\"north, \"\"upper\"\" hall\"\r\n");
    QStringList menu;
    for (const QAction* action : window->ListView->actions())
        menu.append(action->text());
    QCOMPARE(menu, QStringList({"Copy", "Save list..."}));
    QCOMPARE(window->ListView->contextMenuPolicy(), Qt::ActionsContextMenu);
}

void tst_FindDevice::saveList_data()
{
    QTest::addColumn<bool>("chosen");
    QTest::addRow("saved") << true;
    QTest::addRow("the dialog cancelled") << false;
}

void tst_FindDevice::saveList()
{
    QFETCH(bool, chosen);
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed({Device(1, 4, 5, 3, 8, "line\nbreak"), Device(4, 4, 2, 0, 6, "b")}));
    auto window = OpenWindow();
    ClickHeader(*window, 4);
    const QString path = m_programFolder.filePath("devices.csv");
    QFile::remove(path);
    m_dialogs->ExpectSaveFile(chosen ? std::optional<QString>(path) : std::nullopt);
    window->SaveList();
    QCOMPARE(m_dialogs->Shown().last().Filter, QStringLiteral("CSV files (*.csv)|*.csv"));
    QCOMPARE(QFile::exists(path), chosen);
    if (!chosen)
        return;
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // UTF-8 with a byte-order mark, the rows in the list's order (sorted by description here).
    QVERIFY(bytes.startsWith("\xEF\xBB\xBFip,mac,firmware,type,description,reply_hex,adapter,"
                             "adapter_address,in_adapter_subnet,found_by,shared_address\r\n"));
    const QList<TListedDevice> listed = ParseDeviceList(bytes, path);
    QCOMPARE(listed.size(), 2);
    QCOMPARE(listed.at(0).IP, m_bed->device(1).ip);
    QCOMPARE(listed.at(1).IP, m_bed->device(0).ip);
    QCOMPARE(listed.at(1).Firmware, QStringLiteral("1-4-5.03"));
    QVERIFY(bytes.contains(",\"line\nbreak\","));
}

void tst_FindDevice::saveListFromMainWindow()
{
    REQUIRE_ISOLATED_NETWORK();
    QVERIFY(StartBed({Device(1, 4, 5, 0, 0, "only")}, TDeviceBed::TMode::Loopback));
    const QString documents = m_programFolder.filePath("papers/");
    TfDovrel dovrel(m_programFolder.path() + QLatin1Char('/'),
                    TApplicationFolders{.DocumentsFolder = documents});
    QString offered;
    WhenModal<TfFindDevice>(this, [&](TfFindDevice& window) {
        m_dialogs->ExpectSaveFile(std::nullopt);
        window.SaveList();
        offered = m_dialogs->Shown().last().Text;
    });
    dovrel.BtnFindDevice->click();
    // The list goes where the operator keeps documents, not into the folder the program runs in.
    QCOMPARE(offered, documents + "devices.csv");
}

#include "tst_finddevice.moc"
