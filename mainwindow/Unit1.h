#pragma once

#include <QImage>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Survey.h"
#include "platform/Dialogs.h"
#include "platform/KeyPreview.h"
#include "platform/Label.h"
#include "views/MarkerIndex.h"
#include "views/PanoViews.h"
#include "views/ShownSurvey.h"

class QAction;
class QFrame;
class QMenu;
class QPlainTextEdit;
class QKeyEvent;
class QPainter;
class QRegion;

class TChangeRecorder;
class TMesshilfe;
class TStringGrid;
namespace platform {
class TPaintBox;
class TPointerNote;
class TScrollBox;
}  // namespace platform

inline constexpr const char* kMainCaption = "Farlos Panolot* V1.07";

// The main window of Panolot. Holds every control, the survey state and the three panorama images;
// its handlers are the glue between the controls and the survey operations.
class TForm1 : public QMainWindow {
public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // Survey state and what the views share.
  TSurvey FSurvey;
  std::array<QImage, 3> FPanoImage;
  QPoint FCursorPixel{0, 0};
  QPoint FDragAnchor{0, 0};
  TMarkerIndex FMarkers;
  // The survey as each view last drew it; the magnifiers copy the views from it.
  std::array<TShownSurvey, 3> FShown;
  // Repaint every view whole, each view and its magnifier in a pass of its own, as a window without partial
  // repaints would: what the window tests compare the screen with. Off, a view repaints only where its drawing
  // changes, and a pointer move paints all it changes in one pass.
  bool FWholeViewRepaints = false;

  // Top strip with the label panel, the magnifiers, the point table and the hidden export buffer.
  QWidget* Panel3 = nullptr;
  TStringGrid* StringGrid1 = nullptr;
  QFrame* Panel1 = nullptr;
  platform::TPaintBox* PaintBox4 = nullptr;
  QFrame* Panel2 = nullptr;
  QFrame* Panel4 = nullptr;
  platform::TPaintBox* PaintBox5 = nullptr;
  QFrame* Panel5 = nullptr;
  platform::TPaintBox* PaintBox6 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;

  // The three panorama views.
  platform::TScrollBox* ScrollBox1 = nullptr;
  platform::TPaintBox* PaintBox1 = nullptr;
  platform::TScrollBox* ScrollBox2 = nullptr;
  platform::TPaintBox* PaintBox2 = nullptr;
  platform::TScrollBox* ScrollBox3 = nullptr;
  platform::TPaintBox* PaintBox3 = nullptr;

  // Labels of the label panel. Those the survey rewrites show their whole text in their tooltip where
  // it does not fit their place.
  platform::TLabel* LblCpI = nullptr;
  platform::TLabel* LblCp = nullptr;
  platform::TLabel* LblF9 = nullptr;
  platform::TLabel* LblP0zu1 = nullptr;
  platform::TLabel* LblF10 = nullptr;
  platform::TLabel* LblP0zu2 = nullptr;
  platform::TLabel* LblF11 = nullptr;
  platform::TLabel* LblP1zu0 = nullptr;
  platform::TLabel* LblF12 = nullptr;
  platform::TLabel* LblP2zu0 = nullptr;
  platform::TLabel* LblP0NP = nullptr;

  // Main menu.
  QMenu* Datei1 = nullptr;
  QAction* Laden1 = nullptr;
  QAction* Speichern1 = nullptr;
  QAction* N2 = nullptr;
  QAction* Standortpanoladen1 = nullptr;
  QAction* Vermessungspano1laden1 = nullptr;
  QAction* Vermessungspano2laden1 = nullptr;
  QAction* N1 = nullptr;
  QAction* Beenden1 = nullptr;
  QMenu* Hilfe1 = nullptr;
  QAction* InfoberPanolot1 = nullptr;
  // Additions beyond the original program.
  QMenu* Extras1 = nullptr;
  QAction* Entfernungvorschlagen1 = nullptr;
  QAction* Messhilfe1 = nullptr;
  QAction* PanoramaausKamerabilderzeugen1 = nullptr;
  QAction* Panoramenautomatischausrichten1 = nullptr;
  QAction* Rckgngig1 = nullptr;
  QAction* Wiederholen1 = nullptr;
  QAction* BeiseitegelegteSitzungwiederherstellen1 = nullptr;
  QAction* PunktealsXYZexportieren1 = nullptr;

  // Pop-up menu of the point table.
  QMenu* PopupMenu1 = nullptr;
  QAction* Punkteditieren1 = nullptr;
  QAction* Punktlschen1 = nullptr;
  QAction* PunktlisteabCursorerzeugen1 = nullptr;

  // File dialogs; each keeps its file name between uses.
  platform::TFileDialog OpenDialog1{platform::TFileDialog::TKind::Open};
  platform::TFileDialog SaveDialog1{platform::TFileDialog::TKind::Save};
  platform::TFileDialog OpenDialog2{platform::TFileDialog::TKind::Open};
  platform::TFileDialog OpenDialogKamerabild{platform::TFileDialog::TKind::Open};
  platform::TFileDialog SaveDialogKamerapano{platform::TFileDialog::TKind::Save};
  platform::TFileDialog SaveDialogKoordinaten{platform::TFileDialog::TKind::Save};

  // Lifecycle.
  void FormCreate();
  void FormResize();
  void FormCloseQuery(bool& CanClose);
  // Runs once closing has been allowed: writes the settings file, then releases images and points. Returns
  // false when the window is to stay open.
  bool FormClose();
  void Beenden1Click();

  // Project file: load and save commands.
  void Laden1Click();
  void Speichern1Click();

  // Panorama images.
  void Standortpanoladen1Click();
  void Vermessungspano1laden1Click();
  void Vermessungspano2laden1Click();
  // Stores the path of panorama i and loads its image when the file exists; marks its view for
  // repainting. Raises EInvalidGraphic or EFOpenError for a file that cannot be read as a bitmap.
  void LoadPanoImage(int i, const std::string& path);

  // Views: paint and mouse handlers of the three views and their magnifiers.
  void PaintBox1Paint(QPainter& canvas, const QRegion& dirty);
  void PaintBox2Paint(QPainter& canvas, const QRegion& dirty);
  void PaintBox3Paint(QPainter& canvas, const QRegion& dirty);
  void PaintBox4Paint(QPainter& canvas, const QRegion& dirty);
  void PaintBox5Paint(QPainter& canvas, const QRegion& dirty);
  void PaintBox6Paint(QPainter& canvas, const QRegion& dirty);
  void PaintBox1MouseMove(Qt::KeyboardModifiers Shift, Qt::MouseButtons Buttons, int X, int Y);
  void PaintBox2MouseMove(Qt::KeyboardModifiers Shift, Qt::MouseButtons Buttons, int X, int Y);
  void PaintBox3MouseMove(Qt::KeyboardModifiers Shift, Qt::MouseButtons Buttons, int X, int Y);
  void PaintBox1MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  void PaintBox2MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  void PaintBox3MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  // Scrolls the views onto the cursor point and repaints views and magnifiers at once.
  void CenterPanos(bool includeStation);
  // Repaints the three views and the three magnifiers at once, in this order.
  void RefreshAllViews();
  // Repaints a view (0 station, 1 and 2 survey) at once where its drawing has changed since it was last
  // drawn, then its magnifier when asked, and whatever else of the window is waiting to be painted, all in
  // one pass of painting.
  void RepaintView(int view, bool withMagnifier = false);

  // Keyboard and wheel.
  void FormKeyDown(int key);
  void FormKeyUp(int key);
  void MouseWheel(int delta);

  // Extras: turns a 360-degree camera image into a panorama bitmap.
  void PanoramaausKamerabilderzeugen1Click();

  // Extras: aligns the three panoramas from the pictures themselves (Ctrl+F9), after asking for the distance that
  // gives the scale; the report's "Übernehmen" sets the alignment as one step that Ctrl+Z takes back. The item is
  // enabled while all three pictures are loaded.
  void Panoramenautomatischausrichten1Click();
  bool CanAlignAutomatically() const;

  // Point table.
  void AppendPointRow(const TPanoPoint& point);
  void StringGrid1SelectCell(int ACol, int ARow, bool& CanSelect);
  void StringGrid1MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  void Punktlschen1Click();

  // Export of the points from the current row on to the copy helper, and the quick guide.
  void PunktlisteabCursorerzeugen1Click();
  void InfoberPanolot1Click();

  // Extras: F3 in point entry proposes the distance by image matching; the measuring assistant shows how sure
  // the last proposal was, and a note beside the pointer why there is none. Both are made when first needed.
  void Entfernungvorschlagen1Click();
  void Messhilfe1Click();
  TMesshilfe* FMesshilfe = nullptr;
  platform::TPointerNote* FPointerNote = nullptr;
  // Enables the commands that serve point entry only in point entry; every key that may change the mode ends
  // with it.
  void UpdateModeCommands();

  // Extras: undo and redo of storing and deleting points (Ctrl+Z, Ctrl+Y), and the points as coordinates for
  // other programs. The recorder keeps the crash journal and the undo history.
  void Rckgngig1Click();
  void Wiederholen1Click();
  void PunktealsXYZexportieren1Click();
  std::unique_ptr<TChangeRecorder> FRecorder;

  // Extras: brings back a survey whose journal was set aside. The item is enabled while there is one.
  void BeiseitegelegteSitzungwiederherstellen1Click();
  // Puts survey, pictures, table, labels, caption and project dialogs back as a start leaves them before a project
  // is loaded, and repaints the views and magnifiers.
  void ResetToStartState();

  // The decimal separator of the user's locale now.
  char DecimalSeparator() const;

protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void CreateControls();
  void CreateLabels();
  void CreateMenus();
  void CreateDialogs();
  void SetUpCameraImportDialogs();
  void ConnectHandlers();
  void RunPanoLoadCommand(int i, const QString& title);
  void ListPointsFrom(std::size_t first);
  void OpenLastProject();
  void WriteLastProject();
  bool QuitWithoutSettings();

  TMesshilfe* Messhilfe();
  void PaintView(int view, QPainter& canvas, const QRegion& dirty);
  QRegion ViewChangesOf(int view) const;
  QRegion TakeViewChanges(int view);
  void RequestViewRepaint(int view, bool withMagnifier);
  void RequestMagnifier(int view);
  void MoveMagnifier(int view);
  void ViewScrolled(int view);
  void PaintMagnifierOf(int view, QPainter& canvas);
  bool BelongsToWindow(QObject* object) const;

  std::array<TViewControls, 3> FViews;
  // Counts, per view, the paints that changed what the view shows.
  std::array<std::uint64_t, 3> FShownStamp{};
  // What each magnifier is to show and what it showed at its last paint: the pixel it is centred on, the
  // view's shown stamp and its picture.
  struct TMagnifierState {
    QPoint Pixel{0, 0};
    bool Pending = false;
    bool Painted = false;
    QPoint PaintedPixel{0, 0};
    std::uint64_t PaintedStamp = 0;
    qint64 PaintedPicture = 0;
  };
  std::array<TMagnifierState, 3> FMagnifier{};
  std::unique_ptr<TViewContext> FViewContext;
  QWidget* FClientArea = nullptr;
  platform::TKeyPreview FKeyPreview;
};
