#include "ui/uAbout.h"

#include "util/uAppInfo.h"

#include <QScopeGuard>

#include <algorithm>
#include <memory>

namespace {

// The design's room: between the texts one above the other, right of the widest, and between
// the last and "OK".
const int TextGap = 8;
const int RightMargin = 54;
const int ButtonGap = 27;
const int BottomMargin = 35;

} // namespace

TfAbout* fAbout = nullptr;

TfAbout::TfAbout(QWidget* parent) : QDialog(parent)
{
    // The logo lives in the static ui library, whose resource the linker would otherwise drop.
    Q_INIT_RESOURCE(resources);
    setupUi(this);
    move(400, 309);
    m_designSize = size();
    m_buttonLeft = BtnOK->x();
    QPalette silver = palette();
    silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(silver);
    QFont titleFont = LabAppTitle->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(19);
    LabAppTitle->setFont(titleFont);
    LabInfo->setText(AppInfo::MakerInfoLines().join(QLatin1Char('\n')));
    connect(BtnOK, &QPushButton::clicked, this, &TfAbout::BtnOKClick);
    FitTexts();
}

void TfAbout::FitTexts()
{
    // The design's places and size, unless a font wider or taller than the design's (another
    // system's substitute for it) needs more: then each text gets what it needs, the texts below
    // move down, and the box grows by as much.
    int below = 0;
    int right = 0;
    for (QLabel* label : {LabAppTitle, LabAppVer, LabInfo}) {
        const QSize needed = label->size().expandedTo(label->sizeHint());
        const int top = std::max(label->y(), below);
        label->setGeometry(label->x(), top, needed.width(), needed.height());
        below = label->geometry().bottom() + 1 + TextGap;
        right = std::max(right, label->geometry().right() + 1);
    }
    const int buttonTop = std::max(BtnOK->y(), LabInfo->geometry().bottom() + 1 + ButtonGap);
    const int width = std::max(m_designSize.width(), right + RightMargin);
    const int height = std::max(m_designSize.height(), buttonTop + BtnOK->height() + BottomMargin);
    BtnOK->move(m_buttonLeft + (width - m_designSize.width()) / 2, buttonTop);
    // The controls keep their places: a stretched box would only gain empty space.
    setFixedSize(width, height);
}

void TfAbout::BtnOKClick()
{
    accept();
}

void ShowAbout(const QString& title, const QString& version)
{
    auto about = std::make_unique<TfAbout>();
    fAbout = about.get();
    // The window is released on every way out, an error included.
    const auto forget = qScopeGuard([] { fAbout = nullptr; });
    fAbout->LabAppTitle->setText(title);
    fAbout->LabAppVer->setText(version);
    fAbout->FitTexts();
    fAbout->exec();
}
