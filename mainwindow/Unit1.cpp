#include "mainwindow/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "mainwindow/ChangeRecorder.h"
#include "mainwindow/Layout.h"
#include "platform/ErrorBoundary.h"
#include "platform/Locale.h"
#include "platform/MessageDlg.h"
#include "platform/PaintBox.h"
#include "platform/ScrollBox.h"
#include "platform/StringGrid.h"
#include "platform/WindowState.h"
#include "views/PanoMapping.h"

namespace {

constexpr int kRestoredWidth = 1194;
constexpr int kRestoredHeight = 329;
constexpr int kTopStripHeight = 145;

// Offsets of the paint boxes in their scroll boxes: the station view shows a blank strip at its
// left end, and the leftmost columns of survey view 2 are out of reach.
constexpr int kPaintBoxOffsetX[3] = {8, 0, -24};

// "MS Sans Serif" where it is installed; otherwise a sans-serif face of Arial's narrow metrics, so
// that the label texts fit their places as they do in the original face.
QFont ProgramFont() {
  for (const char* family : {"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Arial"}) {
    QFont font(QString::fromLatin1(family));
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    if (QFontInfo(font).family().compare(font.family(), Qt::CaseInsensitive) == 0) return font;
  }
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSize(8);
  return font;
}

QFrame* LoweredPanel(QWidget* parent, int left, int top, int width, int height) {
  auto* panel = new QFrame(parent);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(1);
  panel->setGeometry(left, top, width, height);
  return panel;
}

platform::TPaintBox* Magnifier(QFrame* panel) {
  auto* box = new platform::TPaintBox(panel);
  box->setGeometry(panel->contentsRect());
  return box;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QString::fromUtf8(kMainCaption));
  setFont(ProgramFont());
  // The restored window measures 1194 x 329 with its frame.
  platform::SetOuterSize(*this, QSize(kRestoredWidth, kRestoredHeight));
  CreateControls();
  CreateLabels();
  CreateMenus();
  CreateDialogs();
  ConnectHandlers();
  FormCreate();
}

TForm1::~TForm1() {
  qApp->removeEventFilter(this);
}

void TForm1::CreateControls() {
  FClientArea = new QWidget(this);
  setCentralWidget(FClientArea);

  Panel3 = new QWidget(FClientArea);
  Panel3->setGeometry(0, 0, width(), kTopStripHeight);

  StringGrid1 = new TStringGrid(Panel3);
  StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
  StringGrid1->setGeometry(656, 8, 225, 129);
  StringGrid1->SetColCount(4);
  StringGrid1->SetRowCount(2);
  StringGrid1->SetDefaultColWidth(50);
  StringGrid1->SetDefaultRowHeight(16);

  Panel1 = LoweredPanel(Panel3, 248, 8, 129, 129);
  PaintBox4 = Magnifier(Panel1);
  Panel2 = LoweredPanel(Panel3, 8, 8, 233, 129);
  Panel4 = LoweredPanel(Panel3, 384, 8, 129, 129);
  PaintBox5 = Magnifier(Panel4);
  Panel5 = LoweredPanel(Panel3, 520, 8, 129, 129);
  PaintBox6 = Magnifier(Panel5);

  Memo1 = new QPlainTextEdit(Panel3);
  Memo1->setGeometry(360, 24, 185, 97);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->hide();

  platform::TScrollBox** scrollBoxes[3] = {&ScrollBox1, &ScrollBox2, &ScrollBox3};
  platform::TPaintBox** paintBoxes[3] = {&PaintBox1, &PaintBox2, &PaintBox3};
  platform::TPaintBox* magnifiers[3] = {PaintBox4, PaintBox5, PaintBox6};
  for (int view = 0; view < 3; ++view) {
    auto* scrollBox = new platform::TScrollBox(FClientArea);
    // The views never take the keyboard focus: the arrow keys are the window's pointer nudges and
    // must not scroll a view as well.
    scrollBox->setFocusPolicy(Qt::NoFocus);
    auto* paintBox = new platform::TPaintBox;
    paintBox->resize(PanoWidth, PanoHeight);
    scrollBox->PlaceControl(paintBox, kPaintBoxOffsetX[view], 0);
    *scrollBoxes[view] = scrollBox;
    *paintBoxes[view] = paintBox;
    FViews[view] = TViewControls{scrollBox, paintBox, magnifiers[view]};
  }
  ScrollBox1->move(kScrollBox1Left, kScrollBox1Top);
  ScrollBox2->move(ScrollBox2->x(), kScrollBox2Top);

  // Object names let tests and scripted runs find the controls by the names the handlers use.
  const std::pair<QObject*, const char*> names[] = {
      {Panel1, "Panel1"},         {Panel2, "Panel2"},         {Panel3, "Panel3"},         {Panel4, "Panel4"},
      {Panel5, "Panel5"},         {PaintBox1, "PaintBox1"},   {PaintBox2, "PaintBox2"},   {PaintBox3, "PaintBox3"},
      {PaintBox4, "PaintBox4"},   {PaintBox5, "PaintBox5"},   {PaintBox6, "PaintBox6"},   {ScrollBox1, "ScrollBox1"},
      {ScrollBox2, "ScrollBox2"}, {ScrollBox3, "ScrollBox3"}, {Memo1, "Memo1"}};
  for (const auto& [object, name] : names) object->setObjectName(QString::fromLatin1(name));
}

void TForm1::CreateLabels() {
  struct TLabelPlace {
    platform::TLabel** Label;
    const char* Name;
    int Left;
    int Top;
    const char* Text;
  };
  const TLabelPlace places[] = {
      {&LblCpI, "LblCpI", 8, 8, "Cursorposition:"},    {&LblCp, "LblCp", 8, 24, "LblCp"},
      {&LblF9, "LblF9", 8, 40, "P0 zu P1: (F9)"},      {&LblP0zu1, "LblP0zu1", 8, 56, "LblP0zu1"},
      {&LblF10, "LblF10", 8, 72, "P0 zu P2: (F10)"},   {&LblP0zu2, "LblP0zu2", 8, 88, "LblP0zu2"},
      {&LblF11, "LblF11", 128, 40, "P1 zu P0: (F11)"}, {&LblP1zu0, "LblP1zu0", 128, 56, "LblP1zu0"},
      {&LblF12, "LblF12", 128, 72, "P2 zu P0: (F12)"}, {&LblP2zu0, "LblP2zu0", 128, 88, "LblP2zu0"},
      {&LblP0NP, "LblP0NP", 8, 112, "LblP0NP"},
  };
  for (const TLabelPlace& place : places) {
    auto* label = new platform::TLabel(QString::fromUtf8(place.Text), Panel2);
    label->setObjectName(QString::fromLatin1(place.Name));
    label->move(place.Left, place.Top);
    label->adjustSize();
    *place.Label = label;
  }
  // The texts change with the survey, in a room of their own: to the panel's edge, or to the column beside
  // them. The room is fixed, so a new text (on every pointer move) asks Qt for no new layout. They fill their
  // own background, so that rewriting one does not repaint the panel behind it.
  for (QLabel* label : {LblCp, LblP0zu1, LblP0zu2, LblP1zu0, LblP2zu0, LblP0NP}) {
    const int right = label == LblP0zu1 || label == LblP0zu2 ? 120 : Panel2->width() - 2;
    label->setFixedSize(right - label->x(), label->height());
    label->setAutoFillBackground(true);
  }
}

void TForm1::CreateMenus() {
  Datei1 = menuBar()->addMenu(QStringLiteral("&Datei"));
  Laden1 = Datei1->addAction(QStringLiteral("Projekt &laden..."));
  Speichern1 = Datei1->addAction(QStringLiteral("Projekt &speichern..."));
  N2 = Datei1->addSeparator();
  Standortpanoladen1 = Datei1->addAction(QStringLiteral("Standortpano laden..."));
  Vermessungspano1laden1 = Datei1->addAction(QStringLiteral("Vermessungspano 1 laden..."));
  Vermessungspano2laden1 = Datei1->addAction(QStringLiteral("Vermessungspano 2 laden..."));
  N1 = Datei1->addSeparator();
  Beenden1 = Datei1->addAction(QStringLiteral("&Beenden"));
  Hilfe1 = menuBar()->addMenu(QStringLiteral("&Hilfe"));
  InfoberPanolot1 = Hilfe1->addAction(QStringLiteral("&Info über Panolot"));
  Extras1 = menuBar()->addMenu(QStringLiteral("&Extras"));
  // The key is shown, not bound: F3 reaches the window through its key preview like every other key.
  Entfernungvorschlagen1 = Extras1->addAction(QStringLiteral("Entfernung vorschlagen\tF3"));
  // Only point entry has a distance to propose; the program starts idle.
  Entfernungvorschlagen1->setEnabled(false);
  Messhilfe1 = Extras1->addAction(QStringLiteral("Messhilfe"));
  PanoramaausKamerabilderzeugen1 = Extras1->addAction(QStringLiteral("Panorama aus Kamerabild erzeugen..."));
  Panoramenautomatischausrichten1 = Extras1->addAction(QStringLiteral("Panoramen automatisch ausrichten..."));
  Panoramenautomatischausrichten1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F9));
  Panoramenautomatischausrichten1->setEnabled(false);
  Extras1->addSeparator();
  Rckgngig1 = Extras1->addAction(QStringLiteral("Rückgängig"));
  Rckgngig1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  Rckgngig1->setEnabled(false);
  Wiederholen1 = Extras1->addAction(QStringLiteral("Wiederholen"));
  Wiederholen1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
  Wiederholen1->setEnabled(false);
  BeiseitegelegteSitzungwiederherstellen1 = Extras1->addAction(QStringLiteral("Beiseitegelegte Sitzung wiederherstellen..."));
  Extras1->addSeparator();
  PunktealsXYZexportieren1 = Extras1->addAction(QStringLiteral("Punkte als XYZ exportieren..."));

  PopupMenu1 = new QMenu(this);
  Punkteditieren1 = PopupMenu1->addAction(QStringLiteral("Punkt editieren"));
  Punkteditieren1->setEnabled(false);
  Punktlschen1 = PopupMenu1->addAction(QStringLiteral("Punkt löschen"));
  PunktlisteabCursorerzeugen1 = PopupMenu1->addAction(QStringLiteral("Punktliste ab Cursor erzeugen"));
  StringGrid1->PopupMenu = PopupMenu1;
}

void TForm1::CreateDialogs() {
  const QString textFilter = QStringLiteral("Textdateien [*.txt)|*.txt");
  OpenDialog1.Title = QStringLiteral("Koordinaten &laden..");
  OpenDialog1.Filter = textFilter;
  OpenDialog1.DefaultExt = QStringLiteral("*.txt");
  SaveDialog1.Filter = textFilter;
  SaveDialog1.DefaultExt = QStringLiteral("*.txt");
  OpenDialog2.Filter = QStringLiteral("Windows Bitmap [*.bmp]|*.bmp");
  OpenDialog2.DefaultExt = QStringLiteral("*.bmp");
  SetUpCameraImportDialogs();
}

void TForm1::ConnectHandlers() {
  auto on = [this](QAction* action, void (TForm1::*handler)()) {
    connect(action, &QAction::triggered, this, [this, handler] { platform::Guarded([&] { (this->*handler)(); }); });
  };
  on(Laden1, &TForm1::Laden1Click);
  on(Speichern1, &TForm1::Speichern1Click);
  on(Beenden1, &TForm1::Beenden1Click);
  on(Standortpanoladen1, &TForm1::Standortpanoladen1Click);
  on(Vermessungspano1laden1, &TForm1::Vermessungspano1laden1Click);
  on(Vermessungspano2laden1, &TForm1::Vermessungspano2laden1Click);
  on(Punktlschen1, &TForm1::Punktlschen1Click);
  on(PunktlisteabCursorerzeugen1, &TForm1::PunktlisteabCursorerzeugen1Click);
  on(InfoberPanolot1, &TForm1::InfoberPanolot1Click);
  on(PanoramaausKamerabilderzeugen1, &TForm1::PanoramaausKamerabilderzeugen1Click);

  on(Entfernungvorschlagen1, &TForm1::Entfernungvorschlagen1Click);
  on(Panoramenautomatischausrichten1, &TForm1::Panoramenautomatischausrichten1Click);
  on(Messhilfe1, &TForm1::Messhilfe1Click);
  on(Rckgngig1, &TForm1::Rckgngig1Click);
  on(Wiederholen1, &TForm1::Wiederholen1Click);
  on(PunktealsXYZexportieren1, &TForm1::PunktealsXYZexportieren1Click);
  on(BeiseitegelegteSitzungwiederherstellen1, &TForm1::BeiseitegelegteSitzungwiederherstellen1Click);
  // Another Panolot may set a journal aside at any time: the item looks when the menu opens.
  connect(Extras1, &QMenu::aboutToShow, this, [this] {
    if (FRecorder) BeiseitegelegteSitzungwiederherstellen1->setEnabled(FRecorder->HasAsideSessions());
    Panoramenautomatischausrichten1->setEnabled(CanAlignAutomatically());
  });

  FViewContext = std::make_unique<TViewContext>(TViewContext{
      FSurvey, FViews, FCursorPixel, FDragAnchor,
      [this](const std::string& text) { LblCp->setText(QString::fromUtf8(text)); },
      [this] { return DecimalSeparator(); }, [this](int view, bool withMagnifier) { RepaintView(view, withMagnifier); },
      [this](int view, bool withMagnifier) { RequestViewRepaint(view, withMagnifier); },
      [this] { PaintBox1->RepaintNow(QRegion()); }, [this](int view) { MoveMagnifier(view); },
      [this](int view, int x, int y) {
        platform::TScrollBox* const boxes[] = {ScrollBox1, ScrollBox2, ScrollBox3};
        if (FWholeViewRepaints) {
          boxes[view]->HorzScrollBar()->setValue(x);
          boxes[view]->VertScrollBar()->setValue(y);
        } else {
          boxes[view]->ScrollTo(x, y);
        }
      }});
  ScrollBox1->OnScroll = [this] { ViewScrolled(0); };
  ScrollBox2->OnScroll = [this] { ViewScrolled(1); };
  ScrollBox3->OnScroll = [this] { ViewScrolled(2); };

  using namespace std::placeholders;
  PaintBox1->OnPaint = std::bind(&TForm1::PaintBox1Paint, this, _1, _2);
  PaintBox2->OnPaint = std::bind(&TForm1::PaintBox2Paint, this, _1, _2);
  PaintBox3->OnPaint = std::bind(&TForm1::PaintBox3Paint, this, _1, _2);
  PaintBox4->OnPaint = std::bind(&TForm1::PaintBox4Paint, this, _1, _2);
  PaintBox5->OnPaint = std::bind(&TForm1::PaintBox5Paint, this, _1, _2);
  PaintBox6->OnPaint = std::bind(&TForm1::PaintBox6Paint, this, _1, _2);
  PaintBox1->OnMouseMove = std::bind(&TForm1::PaintBox1MouseMove, this, _1, _2, _3, _4);
  PaintBox2->OnMouseMove = std::bind(&TForm1::PaintBox2MouseMove, this, _1, _2, _3, _4);
  PaintBox3->OnMouseMove = std::bind(&TForm1::PaintBox3MouseMove, this, _1, _2, _3, _4);
  PaintBox1->OnMouseDown = std::bind(&TForm1::PaintBox1MouseDown, this, _1, _2, _3, _4);
  PaintBox2->OnMouseDown = std::bind(&TForm1::PaintBox2MouseDown, this, _1, _2, _3, _4);
  PaintBox3->OnMouseDown = std::bind(&TForm1::PaintBox3MouseDown, this, _1, _2, _3, _4);

  StringGrid1->OnSelectCell = [this](int col, int row, bool& canSelect) { StringGrid1SelectCell(col, row, canSelect); };
  StringGrid1->OnMouseDown = [this](Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    StringGrid1MouseDown(button, shift, x, y);
  };

  qApp->installEventFilter(this);
}

void TForm1::FormCreate() {
  // The images start empty (a null QImage) and the survey in its initial state. The restored
  // window lies at the top left corner: top first, then left.
  move(pos().x(), 0);
  move(0, 0);
  StringGrid1->SetRowFromCommaText(0, QString::fromUtf8("Pkt.#,Hor.(°),Vert.(°),Entf.(m)"));
  FSurvey = TSurvey{};
  FormResize();
  // The survey of a run that did not close is offered first. A restored run that had loaded its project loads
  // none again (one project per run); otherwise the last project is proposed, before the window shows. A
  // failure is shown and the window opens all the same.
  FRecorder = std::make_unique<TChangeRecorder>(*this);
  platform::Guarded([this] { FRecorder->OfferRestore(); });
  if (Laden1->isEnabled()) platform::Guarded([this] { OpenLastProject(); });
}

void TForm1::FormResize() {
  const int W = FClientArea->width();
  const int H = FClientArea->height();
  const int T = Panel3->height();
  Panel3->resize(W, T);
  const TViewLayout layout = ComputeViewLayout(W, H, T);
  // A size of zero or below leaves the view without visible area until the window grows again.
  auto size = [](int value) { return std::max(0, value); };
  ScrollBox1->setGeometry(kScrollBox1Left, kScrollBox1Top, size(layout.ScrollBox1Width),
                          size(layout.ScrollBox1Height));
  ScrollBox2->setGeometry(layout.ScrollBox2Left, kScrollBox2Top, size(layout.ScrollBox2Width),
                          size(layout.ScrollBox2Height));
  ScrollBox3->setGeometry(layout.ScrollBox3Left, layout.ScrollBox3Top, size(layout.ScrollBox3Width),
                          size(layout.ScrollBox3Height));
}

void TForm1::FormCloseQuery(bool& CanClose) {
  // A failing save leaves CanClose false: the window stays open with its data.
  CanClose = false;
  Speichern1Click();
  CanClose = true;
}

bool TForm1::FormClose() {
  // A settings file that cannot be written is reported; then the user decides whether the program ends without
  // it or the window stays open with everything it holds, for the next close to try again. A program that could
  // not be closed at all would have to be killed and would leave its journal behind.
  if (!platform::Guarded([this] { WriteLastProject(); }) && !QuitWithoutSettings()) return false;
  for (QImage& image : FPanoImage) image = QImage();
  FSurvey.FPoints.clear();
  FSurvey.FPoints.shrink_to_fit();
  FMarkers.Invalidate();
  FShown = {};
  // Closed in full: nothing is left to restore.
  FRecorder->Finish();
  return true;
}

bool TForm1::QuitWithoutSettings() {
  platform::TMessageDlg question;
  question.Title = QStringLiteral("Panolot");
  question.Type = platform::TMsgDlgType::mtConfirmation;
  question.Text = QStringLiteral(
      "Panolot trotzdem beenden? Das zuletzt verwendete Projekt wird dann beim nächsten Start nicht vorgeschlagen.");
  question.Buttons = {platform::TMsgDlgBtn::mbYes, platform::TMsgDlgBtn::mbNo};
  question.Default = platform::TMsgDlgBtn::mbYes;
  question.Escape = platform::TMsgDlgBtn::mbNo;
  return platform::MessageDlg(question) == platform::TMsgDlgBtn::mbYes;
}

void TForm1::Beenden1Click() {
  close();
}

void TForm1::closeEvent(QCloseEvent* event) {
  bool canClose = false;
  bool closed = false;
  platform::Guarded([&] {
    FormCloseQuery(canClose);
    if (canClose) closed = FormClose();
  });
  // A failure on the way keeps the window open with all its data.
  event->setAccepted(closed);
}

bool TForm1::BelongsToWindow(QObject* object) const {
  auto* widget = qobject_cast<QWidget*>(object);
  return widget != nullptr && widget->window() == this;
}

char TForm1::DecimalSeparator() const {
  return platform::DecimalSeparator();
}
