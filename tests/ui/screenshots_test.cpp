// Renders every widget of the toolkit offscreen, in the client's skin, into
// PNG files under <build>/screenshots/ui/ for a reviewer to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include "app/StrFunc.h"
#include "platform/StringTable.h"
#include "ui/CountDownDlg.h"
#include "ui/GdiManger.h"
#include "ui/GdiPlusBitmap.h"
#include "ui/GdipButton.h"
#include "ui/ReportCtrl.h"
#include "ui/ResMsgDlg.h"
#include "ui/Skin.h"
#include "ui/SkinSlider.h"
#include "ui/SkinStatic.h"
#include "ui/SplashDlg.h"
#include "ui/TGroupBox.h"
#include "ui/TransparentStatic.h"
#include "ui/XImageButton.h"

namespace {

// Creates the folder if needed on every call, since mkpath also succeeds when it already exists.
// Without QJ_TEST_BINARY_DIR the pictures go below the current directory.
QString OutDir()
{
    const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
    QDir dir(QString::fromUtf8(bin ? bin : "."));
    dir.mkpath("screenshots/ui");
    return dir.filePath("screenshots/ui");
}

// The parts are joined without a separator, so GetAppDir() has to end in one.
std::string Img(const char* name) { return GetAppDir() + "Images/" + name; }

// grab() renders the widget together with its children, so what is on the desktop above it does
// not matter. An ASSERT that fails here returns from Save alone; the calling test runs on and is
// still marked as failed.
void Save(QWidget& w, const char* name)
{
    const QString path = OutDir() + "/" + name;
    const QImage img = w.grab().toImage();
    ASSERT_FALSE(img.isNull()) << name;
    ASSERT_TRUE(img.save(path)) << qPrintable(path);
}

// A page with a background picture, as the client's pages paint it.
class PicturePage : public QWidget {
public:
    explicit PicturePage(std::string picture) : picture_(std::move(picture)) {}

protected:
    // The picture is stretched over the whole widget, so a page can have any size. It is painted
    // first and the child widgets land on top of it.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        CGdiManger().DrawImageFile(picture_, rect(), &p);
    }

private:
    std::string picture_;
};

class Screenshots : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. It dereferences qApp, so the application
    // object must exist before the tests start.
    static void SetUpTestSuite() { ui::ApplyClientSkin(*qApp); }
};

}  // namespace

// Works in two passes. The page is first laid out and grabbed with four identical buttons per
// picture, then each button's own image of one look is drawn over its place in the grabbed sheet.
// No mouse or disabled state has to be faked this way.
TEST_F(Screenshots, SkinButtonSheet)
{
    // Every button picture in its four looks, on the page background.
    const UINT ids[] = {131, 161, 155, 156, 189, 190, 329, 150, 151, 152, 294, 293, 292, 295, 188, 187, 239,
                        175, 1409, 177, 211, 176, 212, 967, 968, 276, 275, 240, 238, 230, 229, 232, 233,
                        280, 279, 178, 208, 330, 331, 343, 179, 1408, 180, 181, 182, 183, 328, 325, 184,
                        185, 186, 326, 327, 160, 157, 158, 159, 348, 350, 351, 352, 353, 166, 167, 170,
                        165, 168, 169, 174, 173, 171, 172};
    PicturePage page(Img("Pagebk.jpg"));
    const int cellW = 236, cellH = 36, perRow = 4;
    // Rounds up so that a partly filled last row still gets its height: 72 pictures give 75 / 4 =
    // 18 rows, and a 73rd would give 76 / 4 = 19.
    const int rows = (static_cast<int>(std::size(ids)) + perRow - 1) / perRow;
    page.resize(perRow * cellW + 10, rows * cellH + 10);
    std::vector<CGdipButton*> buttons;
    int i = 0;
    for (UINT id : ids) {
        // Loaded only to learn the picture's size for the layout, and to stop at once with the id
        // when a picture is missing.
        CGdiPlusBitmapResource probe;
        ASSERT_TRUE(probe.LoadFromResource(id, "PNG")) << id;
        const QSize sz = probe.Bitmap()->size();
        // Cells fill from left to right, then down: i = 5 is column 1 of row 1, so x = 241 and y =
        // 41.
        const int x = 5 + (i % perRow) * cellW, y = 5 + (i / perRow) * cellH;
        auto* label = new QLabel(QString::number(id), &page);
        label->setGeometry(x, y, 34, sz.height() + 2);
        for (int look = 0; look < 4; ++look) {
            auto* b = new CGdipButton(&page);
            const int w = std::max(sz.width(), 20) + 2;
            // Buttons stand one or two pixels apart, and the caps keep wide pictures inside the
            // cell: the fourth look then ends at 36 + 3 * 50 + 48 = 234 of 236. A 22 pixel icon
            // has w = 24, so its buttons are 25 wide and 26 apart. What exceeds the cap is cut off
            // in the first pass.
            b->setGeometry(x + 36 + look * std::min(w + 2, 50), y, std::min(w + 1, 48), sz.height() + 2);
            b->LoadNormalImage(id, "PNG");
            buttons.push_back(b);
        }
        ++i;
    }
    page.show();
    QApplication::processEvents();
    // Show the pressed, hover and grey looks beside the normal one.
    QImage sheet = page.grab().toImage();
    {
        // The painter lives in its own block because it must be finished before the sheet is
        // saved.
        QPainter p(&sheet);
        for (size_t k = 0; k < buttons.size(); ++k) {
            CGdipButton* b = buttons[k];
            // Buttons were added four per picture, so k % 4 is the look: k = 6 is the second
            // picture in its third look. The cast needs the four looks to be consecutive values
            // starting at Normal.
            const auto look = static_cast<CGdipButton::Look>(CGdipButton::Normal + k % 4);
            // The look images are built while the button paints, so it has to be grabbed once
            // before LookImage is asked for one.
            b->grab();
            p.drawImage(b->geometry().topLeft(), b->LookImage(look));
        }
    }
    ASSERT_TRUE(sheet.save(OutDir() + "/skin_buttons.png"));
}

TEST_F(Screenshots, DeviceTreeIcons)
{
    CGdiPlusBitmapResource strip;
    ASSERT_TRUE(strip.LoadFromResource(143, "BITMAP"));
    // Magenta is the transparent colour; shown four times enlarged on a list ground.
    QImage icons = strip.Bitmap()->convertToFormat(QImage::Format_ARGB32);
    // QColor compares alpha as well, so only fully opaque, exact magenta is replaced; a shade that
    // is slightly off would stay visible.
    for (int y = 0; y < icons.height(); ++y)
        for (int x = 0; x < icons.width(); ++x)
            if (icons.pixelColor(x, y) == QColor(255, 0, 255))
                icons.setPixelColor(x, y, QColor(0xF4, 0xF6, 0xF8));
    // scaled() uses the fast transformation by default, which repeats pixels instead of smoothing
    // them, so the enlarged icons keep hard edges.
    ASSERT_TRUE(icons.scaled(icons.size() * 4).save(OutDir() + "/device_tree_icons.png"));
}

TEST_F(Screenshots, CaptionButtonsOnAPage)
{
    PicturePage page(Img("Pagebk.jpg"));
    page.resize(520, 120);
    // Each row is one button: picture id, string id of the caption, place, caption colour and
    // button type. Type 2 selects the grey face; colour 0 is black.
    const struct {
        UINT id;
        UINT text;
        QRect at;
        COLORREF colour;
        int type;
    } looks[] = {
        {131, 850, {20, 20, 80, 26}, 0, 0},
        {131, 851, {110, 20, 80, 26}, kHighlightColor, 0},
        {190, 850, {200, 20, 80, 28}, 0, 2},
        {161, 851, {20, 70, 219, 23}, 0, 0},
        {155, 850, {260, 70, 72, 24}, kHighlightColor, 0},
        {156, 851, {340, 70, 72, 24}, 0, 0},
    };
    for (const auto& s : looks) {
        auto* b = new CGdipButton(&page);
        b->setGeometry(s.at);
        b->LoadNormalImage(s.id, "PNG");
        b->SetButtonText(LoadStr(s.text));
        b->SetCaptionColor(s.colour);
        b->SetButtonType(s.type);
    }
    page.show();
    Save(page, "caption_buttons.png");
}

TEST_F(Screenshots, ReportList)
{
    PicturePage page(Img("Pagebk.jpg"));
    page.resize(620, 260);
    auto* list = new CReportCtrl(&page);
    list->setGeometry(10, 10, 600, 240);
    // Each heading is name, width and format, with format 0 where it is left out. The widths add
    // up to 570, which fits the 600 pixel list.
    list->SetHeadings(QString::fromUtf8("设备名称,150;IP地址,120;通道,60,1;告警时间,150;状态,90,2"));
    list->SetGridLines(TRUE);
    list->SetCheckboxes(1);
    const char* rows[][5] = {
        {"大门摄像机", "192.168.1.64", "1", "2024-01-02 08:15:00", "在线"},
        {"Lobby PTZ", "192.168.1.65", "2", "2024-01-02 09:40:12", "online"},
        {"停车场", "192.168.1.70", "10", "2024-01-01 23:59:59", "离线"},
        {"NVR-01 通道9", "192.168.1.200", "9", "2024-01-03 07:00:00", "在线"},
    };
    for (const auto& r : rows) {
        const int at = list->InsertItem(list->GetItemCount(), QString::fromUtf8(r[0]));
        // Starts at column 1 because InsertItem already set the text of column 0. The row index it
        // returned is used rather than an assumed one.
        for (int c = 1; c < 5; ++c)
            list->SetItemText(at, c, QString::fromUtf8(r[c]));
    }
    list->m_bSortable = TRUE;
    // Sorts by channel, where 10 is stored before 9, so a plain text order would be noticeable in
    // the picture. Colour, check and selection are set afterwards because they address rows by
    // index, and sorting can change which row an index means.
    list->SortItems(2, TRUE);
    list->SetItemTextColor(0, -1, RGB(255, 0, 0));   // a new alarm row in red
    list->SetCheck(1, TRUE);
    list->SelectItem(2, true, true);
    page.show();
    Save(page, "report_list.png");
}

TEST_F(Screenshots, StaticsGroupBoxesAndSlider)
{
    PicturePage page(Img("Ptzbk.png"));
    page.resize(520, 300);
    auto* g1 = new CTGroupBox(QString::fromUtf8("录像设置"), &page);
    g1->setGeometry(10, 10, 240, 90);
    auto* g2 = new CTGroupBox(QString::fromUtf8("Flat, right"), &page);
    g2->setFlat(true);
    g2->setAlignment(Qt::AlignRight);
    g2->setGeometry(270, 10, 240, 90);
    auto* g3 = new CTGroupBox(QString::fromUtf8("禁用 (disabled), centred"), &page);
    g3->setAlignment(Qt::AlignHCenter);
    g3->setEnabled(false);
    g3->setGeometry(10, 110, 240, 80);
    // An empty title still leaves a gap two blanks wide in the top line of the frame.
    auto* g4 = new CTGroupBox(QString(), &page);
    g4->setGeometry(270, 110, 240, 80);

    auto* t1 = new CTransparentStatic(&page);
    t1->SetTextW(QString::fromUtf8("用户名:"));
    t1->setGeometry(30, 40, 200, 20);
    // SS_CENTERIMAGE centres the text vertically and also makes it a single line without word
    // breaks. The static is a child of the page, not of the group box it lies in; being created
    // later, it is stacked above the box.
    auto* t2 = new CTransparentStatic(&page, ui::SS_RIGHT | ui::SS_CENTERIMAGE);
    t2->SetTextW("Right, centred");
    t2->setGeometry(280, 130, 220, 40);
    auto* s = new CSkinStatic(QString::fromUtf8("00:00  06:00  12:00"), &page);
    s->setGeometry(10, 200, 500, 20);
    auto* slider = new CSkinSlider(&page);
    slider->setGeometry(10, 230, 500, 18);
    slider->setRange(0, 100);
    slider->setValue(40);
    auto* slider2 = new CSkinSlider(&page);
    slider2->setGeometry(10, 260, 500, 18);
    slider2->ShowThumb(FALSE);
    page.show();
    Save(page, "statics_groupboxes_slider.png");
}

TEST_F(Screenshots, PageBar)
{
    // The page bar's thirteen pieces for two selections.
    for (int selected : {1, 3}) {
        QWidget bar;
        bar.setAutoFillBackground(true);
        bar.resize(1040, 36);
        const int xs[] = {15, 44, 180, 209, 345, 374, 510, 539, 675, 704, 840, 869, 1005};
        const UINT captions[] = {280, 281, 282, 283, 289, 292};
        // Even pieces are the page buttons, odd ones the joints and ends around them: piece 6 is
        // page 3, with pieces 5 and 7 at its sides.
        for (int piece = 1; piece <= 13; ++piece) {
            auto* b = new CXImageButton(&bar);
            const bool isPage = piece % 2 == 0;
            const int page = piece / 2;   // 1..6 for page buttons
            const int sPiece = 2 * selected;
            const char* img;
            // The two ends are tested first because an end can also be the selected page's
            // neighbour. With page 1 selected, piece 1 equals sPiece - 1 and would otherwise get
            // tab7.png instead of tab1.png.
            if (piece == 1)
                img = selected == 1 ? "tab1.png" : "tab8.png";
            else if (piece == 13)
                img = selected == 6 ? "tab9.png" : "tab6.png";
            else if (isPage)
                img = page == selected ? "tab2.png" : "tab4.png";
            else if (piece == sPiece - 1)
                img = "tab7.png";
            else if (piece == sPiece + 1)
                img = "tab3.png";
            else
                img = "tab5.png";
            // The selected page and the joint on each side of it are 34 high, the others 31. For
            // page 3 these are pieces 5, 6 and 7.
            const bool tall = std::abs(piece - sPiece) <= 1;
            b->setGeometry(xs[piece - 1], 0, isPage ? 136 : 29, tall ? 34 : 31);
            b->SetImageFile(Img(img));
            if (isPage) {
                QString text = LoadStr(captions[page - 1]);
                // A string id without text shows its number, so the button never appears blank.
                b->SetCaption(text.isEmpty() ? QString::number(captions[page - 1]) : text);
                b->SetCaptionColor(page == selected ? kHighlightColor : 0);
            }
        }
        bar.show();
        Save(bar, selected == 1 ? "page_bar_live.png" : "page_bar_alarm.png");
    }
}

TEST_F(Screenshots, MessageBoxes)
{
    PicturePage owner(Img("Pagebk.jpg"));
    owner.resize(400, 300);
    owner.show();
    // One box serves both messages, so each is closed through its button handler before the next
    // is shown. Kind 2 has OK alone; kind 9 adds Cancel, which closes the second one.
    CResMsgDlg box(&owner);
    box.ShowMessage(QString::fromUtf8("设备不在线，请检查网络连接！"), 2, 0);
    Save(box, "msgbox_kind2.png");
    box.OnClickOk();
    box.ShowMessage("Are you sure to close all surveillance video?\nEvery pane stops.", 9, 0);
    Save(box, "msgbox_kind9.png");
    box.OnClickCancel();
}

TEST_F(Screenshots, CountDown)
{
    CCountDownDlg dlg;
    dlg.SetSeconds(10);
    // DoModal blocks, so the picture is taken from a timer queued beforehand that fires inside the
    // dialog's event loop. reject() then ends the loop and gives IDCANCEL. It runs even if Save
    // fails, so the test cannot hang there.
    QTimer::singleShot(0, [&] {
        Save(dlg, "countdown.png");
        dlg.reject();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(Screenshots, SplashAndLogin)
{
    CSplashDlg splash;
    splash.OnInitDialog(QSize(960, 540));
    splash.show();
    splash.SetStatusText(LoadStr(275).isEmpty() ? QStringLiteral("Login...") : LoadStr(275));
    // The status line is drawn over the window; grab the window as it is now.
    QImage shot(splash.size(), QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it needs a ground before anything is drawn.
    shot.fill(Qt::black);
    {
        QPainter p(&shot);
        CGdiManger().DrawImageFile(CSplashDlg::PicturePath(), shot.rect(), &p);
        p.setFont(ui::SkinFont(120));
        p.setPen(ui::ToQColor(RGB(247, 113, 33)));
        p.drawText(CSplashDlg::StatusRect(), Qt::AlignLeft | Qt::AlignTop, LoadStr(275));
    }
    ASSERT_TRUE(shot.save(OutDir() + "/splash.png"));

    // A stand-alone mock-up of the login page, put together from the banner picture, one static
    // and two skin buttons.
    PicturePage login(Img("Login_ch.jpg"));
    login.resize(460, 320);
    auto* user = new CTransparentStatic(&login);
    user->SetTextW(QString::fromUtf8("用户名"));
    user->setGeometry(90, 160, 80, 22);
    auto* ok = new CGdipButton(&login);
    ok->setGeometry(120, 260, 80, 26);
    ok->LoadNormalImage(131, "PNG");
    ok->SetButtonText(LoadStr(850));
    auto* cancel = new CGdipButton(&login);
    cancel->setGeometry(260, 260, 80, 26);
    cancel->LoadNormalImage(131, "PNG");
    cancel->SetButtonText(LoadStr(851));
    login.show();
    Save(login, "login_banner.png");
}
