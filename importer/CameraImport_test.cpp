/*
 * Checks the camera import from single rules up to whole runs. The file cases paint marks on a
 * synthetic sphere, save it as a camera picture with a known pose, import it and measure where the
 * marks land in the bitmap. The metadata and plan tests work mostly on XMP packets and image infos
 * made in memory, so ranges, refusals and notes are tested without decoding. The last tests cover
 * files that are no images, cancelling and an output that cannot be written. Tests that need files
 * put them in a temporary folder of their own.
 */
#include "importer/CameraImport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <map>
#include <string>

#include "importer/ImportError.h"
#include "mainwindow/BmpReader.h"
#include "tests/support/SyntheticSphere.h"

using namespace spheretest;
using importer::EImportError;
using importer::TCameraImageInfo;
using importer::TImportSettings;
using importer::TImportStage;

namespace {

// The programs take over the user's locale as they start (QCoreApplication does); so do the tests, which ctest
// also runs under a German one.
class TUserLocale : public ::testing::Environment {
public:
  // The empty name takes the locale from the environment. Without this call the program would stay
  // in the "C" locale, where a decimal comma cannot disturb anything.
  void SetUp() override { std::setlocale(LC_ALL, ""); }
};
::testing::Environment* const gUserLocale = ::testing::AddGlobalTestEnvironment(new TUserLocale);

// A run asked for a German locale really has its decimal comma: a machine without the locale would pass the
// tests in C's.
TEST(Locale, IsTheOneAskedFor) {
  // The variable only says which locale was meant; the comparison below looks at the one really in
  // force.
  const char* asked = std::getenv("PANOLOT_TEST_LOCALE");
  if (asked == nullptr) GTEST_SKIP() << "no locale asked for";
  EXPECT_STREQ(std::localeconv()->decimal_point, ",")
      << "the locale " << asked << " is missing (scripts/common.sh, ensure_test_locale, generates it)";
}

// Angles in the German texts, whatever the C library's locale.
TEST(AngleText, WritesADecimalCommaAndNoTrailingZeros) {
  // 10 and 90 guard the zeros before the decimal point, which the trimming must keep; 1.23456
  // shows the rounding to four decimals, and -0.00001 that a rounded-away angle loses its sign.
  const struct {
    double Degrees;
    const char* Text;
  } cases[] = {{10, "10"}, {90, "90"}, {-45, "-45"}, {2.5, "2,5"}, {0.25, "0,25"}, {-3.125, "-3,125"},
               {1.23456, "1,2346"}, {-0.00001, "0"}, {0, "0"}, {359.9999, "359,9999"}};
  for (const auto& c : cases) EXPECT_EQ(importer::AngleText(c.Degrees), c.Text) << c.Degrees;
}

using TXmp = std::map<std::string, std::string>;

// Writes a camera image file in the given format (Qt's name), adding GPano fields through exiv2.
void WriteCameraImage(const std::string& path, const TSphereImage& sphere, const char* format, const TXmp& xmp = {}) {
  // Wraps the sphere's pixels, 4 bytes each, without copying them, so the sphere must live until
  // the writer is done.
  const QImage image(sphere.Pixels.data(), sphere.Width, sphere.Height, 4 * sphere.Width, QImage::Format_RGB32);
  QImageWriter writer(QString::fromStdString(path), format);
  writer.setQuality(95);
  // ASSERT leaves only this helper: a failed write marks the test as failed, but the caller runs
  // on.
  ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
  if (xmp.empty()) return;
  auto file = Exiv2::ImageFactory::open(path);
  file->readMetadata();
  // Starts from an empty set, so the file's XMP afterwards holds just the given fields.
  Exiv2::XmpData data;
  for (const auto& [name, value] : xmp) data["Xmp.GPano." + name] = value;
  file->setXmpData(data);
  file->writeMetadata();
}

// Both directions are needed: the test writes the file with Qt before the import reads it.
bool Supported(const char* format) {
  return QImageWriter::supportedImageFormats().contains(format) && QImageReader::supportedImageFormats().contains(format);
}

// Marks in panorama pixels. The one in column 0 lies on the seam where azimuth 360° meets 0°, so
// half of it appears at the far end of the rows.
const std::vector<TMark> kMarks = {{0, 2040}, {8158, 1700}, {4080, 900}, {5000, 2500}, {7000, 400}, {2500, 2950}};

// One run through the whole import: what the file records, what the user asks for, and the pose
// the picture is painted with. The last three fields are the answer the import has to reach from
// the others, so in a new case they must agree with whichever source wins.
struct TFileCase {
  const char* Name;
  const char* Format;
  std::int32_t Width;
  TXmp Xmp;
  // What the user asks for.
  std::optional<double> Pitch;
  std::optional<double> Roll;
  // Becomes UseImageHeading; AzimuthZero is then a compass bearing instead of an angle from the
  // picture's middle.
  bool North;
  double AzimuthZero;
  // The camera's true pose, which the import must undo: heading only counts with North.
  double Heading;
  double TruePitch;
  double TrueRoll;
};

class FileImport : public ::testing::TestWithParam<TFileCase> {};

// A camera file in each format, with and without a recorded pose, comes out as a panorama bitmap that
// Panolot reads, every mark within 0.2 pixels of where the mapping rules put it.
TEST_P(FileImport, PutsEveryMarkWhereTheMappingRulesSay) {
  const TFileCase& c = GetParam();
  if (!Supported(c.Format)) GTEST_SKIP() << "no Qt image plug-in for " << c.Format;
  QTemporaryDir dir;
  const std::string input = dir.filePath(QStringLiteral("camera.") + c.Format).toStdString();
  const std::string output = dir.filePath(QStringLiteral("pano.bmp")).toStdString();
  // The marks must be wide enough for the camera picture to hold them: at least 1.5 of its pixels,
  // converted to panorama pixels. Narrow pictures therefore get wider marks, and the search below
  // widens with them.
  const double sigma = std::max(6.0, 1.5 * static_cast<double>(PixelsPerDegree) * 360 / c.Width);
  const TMarkField marks(kMarks, sigma);
  // The panorama's azimuths are the world's less the chosen zero.
  const TRotation cameraToPano = PoseAxes(c.Heading - c.AzimuthZero, c.TruePitch, c.TrueRoll);
  WriteCameraImage(input,
                   MakeSphere(c.Width, c.Width / 2, {90, -90}, cameraToPano,
                              [&](const TVector3& d) {
                                // The channels get different values from the same mark. Blue, the
                                // one measured below, is the only one that falls as v rises, so an
                                // exchange of red and blue would turn the mark's contrast round.
                                const double v = marks(d);
                                return TColour{v, v * 0.5, 255 - v};
                              }),
                   c.Format, c.Xmp);

  TImportSettings settings;
  settings.InputPath = input;
  settings.OutputPath = output;
  settings.Pitch = c.Pitch;
  settings.Roll = c.Roll;
  settings.UseImageHeading = c.North;
  settings.AzimuthZero = c.AzimuthZero;
  ASSERT_TRUE(importer::ImportCameraImage(settings, [](TImportStage, double) { return true; }));

  const QImage pano = ReadBmpFile(QString::fromStdString(output));
  ASSERT_EQ(pano.width(), PanoWidth);
  ASSERT_EQ(pano.height(), PanoHeight);
  // A bitmap's two headers take 14 + 40 = 54 bytes, followed by 3 bytes per pixel. The exact size
  // also shows that nothing is missing at the end or left over.
  EXPECT_EQ(QFileInfo(QString::fromStdString(output)).size(), 54 + 3 * std::int64_t{PanoWidth} * PanoHeight);
  for (const TMark& mark : marks.Marks()) {
    double x = 0, y = 0;
    ASSERT_TRUE(BlobCentre([&](std::int32_t i, std::int32_t j) { return qBlue(pano.pixel(i, j)); }, mark.X, mark.Y,
                           static_cast<std::int32_t>(4 * sigma), 12, x, y));
    EXPECT_NEAR(x, mark.X, 0.2) << "mark at " << mark.X << ", " << mark.Y;
    EXPECT_NEAR(y, mark.Y, 0.2) << "mark at " << mark.X << ", " << mark.Y;
  }
}

// jpegLevelledByXmp records a heading of 40 but does not ask for north, so its true heading is 0:
// the recorded one must have no effect. In userOverridesXmp the recorded 30 and 30 must give way
// to 2 and -1.5. In jpeg12kNorth heading 100 and zero 30 put the picture's middle at azimuth 70,
// and in webp a zero of -90 puts it at 90.
INSTANTIATE_TEST_SUITE_P(
    Import, FileImport,
    ::testing::Values(
        TFileCase{"png", "png", 2048, {}, {}, {}, false, 0, 0, 0, 0},
        TFileCase{"jpegLevelledByXmp", "jpeg", 5760,
                  {{"PosePitchDegrees", "6.5"}, {"PoseRollDegrees", "-3.25"}, {"PoseHeadingDegrees", "40"}},
                  {}, {}, false, 0, 0, 6.5, -3.25},
        TFileCase{"tiffLevelledByUser", "tiff", 1536, {}, -4.0, 7.0, false, 25, 0, -4, 7},
        TFileCase{"userOverridesXmp", "png", 3000, {{"PosePitchDegrees", "30"}, {"PoseRollDegrees", "30"}}, 2.0,
                  -1.5, false, 0, 0, 2, -1.5},
        // The largest camera image: more than Qt's default allocation limit lets a reader take.
        TFileCase{"jpeg12kNorth", "jpeg", 11968, {{"PoseHeadingDegrees", "100"}}, {}, {}, true, 30, 100, 0, 0},
        TFileCase{"webp", "webp", 3000, {}, {}, {}, false, -90, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// A file that states pitch and roll gives them to the import; the stream form reads the same.
TEST(CameraMetadata, ReadsThePoseFromTheFile) {
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("camera.jpg")).toStdString();
  WriteCameraImage(path, MakeSphere(128, 64, {90, -90}, TRotation{}, [](const TVector3&) { return TColour{}; }),
                   "jpeg",
                   {{"PosePitchDegrees", "-2.75"}, {"PoseRollDegrees", "179"}, {"ProjectionType", "equirectangular"}});
  const importer::TCameraMetadata fromPath = importer::ReadCameraMetadata(path);
  EXPECT_EQ(fromPath.Pitch, -2.75);
  EXPECT_EQ(fromPath.Roll, 179);
  // The file names no heading, and that must stay distinct from a heading of 0, because PlanImport
  // refuses a north request only when the value is absent.
  EXPECT_FALSE(fromPath.Heading);
  EXPECT_EQ(fromPath.Projection, "equirectangular");
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  const importer::TCameraMetadata fromMemory =
      importer::ReadCameraMetadata(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  EXPECT_EQ(fromMemory.Pitch, -2.75);
  // Bytes that are no image give no metadata, and no error.
  const std::string text = "no image at all";
  EXPECT_FALSE(importer::ReadCameraMetadata(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()).Pitch);
}

// Wraps GPano attributes in the smallest packet that declares their namespaces, so a case needs to
// state only the fields it is about.
std::string Packet(const std::string& attributes) {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\" " +
         attributes + "/></rdf:RDF></x:xmpmeta>";
}

TEST(CameraMetadata, TakesOnlyNumbersInTheirRange) {
  struct TCase {
    const char* Attributes;
    std::optional<double> Pitch;
    std::optional<double> Roll;
    std::optional<double> Heading;
  };
  // Each field is judged alone: in the last row "2e0x" is dropped for its trailing letter while
  // "+3" still gives a roll of 3. Blanks around a number are allowed; a decimal comma, "nan", an
  // empty text and values beyond 90 for pitch or 180 for roll leave the field unset.
  const TCase cases[] = {
      {"GPano:PosePitchDegrees=\"1.5\" GPano:PoseRollDegrees=\" -0.25 \" GPano:PoseHeadingDegrees=\"359.9\"", 1.5, -0.25,
       359.9},
      {"GPano:PosePitchDegrees=\"90.5\" GPano:PoseRollDegrees=\"-181\"", {}, {}, {}},
      {"GPano:PosePitchDegrees=\"1,5\" GPano:PoseRollDegrees=\"nan\" GPano:PoseHeadingDegrees=\"\"", {}, {}, {}},
      {"GPano:PosePitchDegrees=\"2e0x\" GPano:PoseRollDegrees=\"+3\"", {}, 3, {}},
  };
  for (const TCase& c : cases) {
    const importer::TCameraMetadata m = importer::ParseXmpPacket(Packet(c.Attributes));
    EXPECT_EQ(m.Pitch, c.Pitch) << c.Attributes;
    EXPECT_EQ(m.Roll, c.Roll) << c.Attributes;
    EXPECT_EQ(m.Heading, c.Heading) << c.Attributes;
  }
  // A crop of rows 640 to 2880 out of 3840 at full width. The plan test below turns the same
  // numbers into 60° to -45°.
  const importer::TCameraMetadata cropped = importer::ParseXmpPacket(
      Packet("GPano:FullPanoWidthPixels=\"7680\" GPano:FullPanoHeightPixels=\"3840\" GPano:CroppedAreaLeftPixels=\"0\" "
             "GPano:CroppedAreaTopPixels=\"640\" GPano:CroppedAreaImageWidthPixels=\"7680\" "
             "GPano:CroppedAreaImageHeightPixels=\"2240\""));
  ASSERT_TRUE(cropped.Crop);
  EXPECT_EQ(cropped.Crop->Top, 640);
  EXPECT_EQ(cropped.Crop->Height, 2240);
  EXPECT_FALSE(importer::ParseXmpPacket("<not xmp").Pitch);
}

// Describes a picture that exists nowhere; PlanImport reads only the info, so no file is needed.
// The metadata start out empty.
TCameraImageInfo Info(std::int32_t width, std::int32_t height) {
  TCameraImageInfo info;
  info.Width = width;
  info.Height = height;
  info.Format = "jpeg";
  return info;
}

// What is not a full sphere, or cannot be levelled as asked, is refused with a German text saying what is
// needed.
TEST(PlanImport, RefusesWithTheReason) {
  struct TCase {
    const char* Name;
    TCameraImageInfo Info;
    TImportSettings Settings;
    const char* Message;
  };
  TImportSettings plain;
  TImportSettings coverage60;
  coverage60.Coverage = importer::TVerticalCoverage{60, -45};
  TImportSettings upsideDown;
  upsideDown.Coverage = importer::TVerticalCoverage{-10, 20};
  TImportSettings north;
  north.UseImageHeading = true;
  TImportSettings steep;
  steep.Pitch = 90.5;
  TImportSettings rolled;
  rolled.Roll = -181;
  TCameraImageInfo cylindrical = Info(7680, 3840);
  cylindrical.Metadata.Projection = "cylindrical";
  // Each case breaks one rule and keeps those tested before it. 12290 x 6145 is exactly 2:1, so
  // only the size limit can refuse it; 7680 x 3837 misses 2:1 by 6 pixels where 2 are allowed. For
  // the mismatch, 105° at 7680 columns would need 2240 rows, not 3840.
  const TCase cases[] = {
      {"threeToOne", Info(6000, 2000), plain, "kein vollständiges 360°-Panorama: 6000 x 2000 Pixel"},
      {"slightlyOff", Info(7680, 3837), plain, "doppelt so breit wie hoch"},
      {"tooLarge", Info(12290, 6145), plain, "zu groß. Panolot liest Kamerabilder bis 12288 x 6144 Pixel"},
      {"tooSmall", Info(40, 20), plain, "zu klein für ein Panorama"},
      {"cylindrical", cylindrical, plain, "nicht equirektangular (Projektion „cylindrical“)"},
      {"coverageMismatch", Info(7680, 3840), coverage60, "passt nicht zum angegebenen Höhenbereich"},
      {"coverageUpsideDown", Info(7680, 3840), upsideDown, "Der Höhenbereich ist ungültig"},
      {"noHeading", Info(7680, 3840), north, "keine Kompassrichtung"},
      {"pitch", Info(7680, 3840), steep, "Neigung muss zwischen -90° und +90°"},
      {"roll", Info(7680, 3840), rolled, "Rollwinkel muss zwischen -180° und +180°"},
  };
  for (const TCase& c : cases) {
    // Only EImportError is caught, so another kind of exception fails the test. An accepted case
    // is recorded and the loop goes on to the next.
    try {
      importer::PlanImport(c.Settings, c.Info);
      ADD_FAILURE() << c.Name << " was accepted";
    } catch (const EImportError& error) {
      EXPECT_NE(std::string(error.what()).find(c.Message), std::string::npos) << c.Name << ": " << error.what();
    }
  }
}

TEST(PlanImport, SettlesCoverageAndPose) {
  // Within two pixels of 2:1 is a full sphere.
  EXPECT_EQ(importer::PlanImport({}, Info(7681, 3840)).Coverage.Top, 90);

  // 60° to -45° are 105°, and 7680 x 105 / 360 = 2240 rows, so the stated coverage fits exactly.
  TImportSettings stated;
  stated.Coverage = importer::TVerticalCoverage{60, -45};
  const importer::TImportPlan partial = importer::PlanImport(stated, Info(7680, 2240));
  EXPECT_EQ(partial.Coverage.Bottom, -45);

  // A stitcher's crop that keeps the whole width states the coverage itself.
  TCameraImageInfo cropped = Info(7680, 2240);
  // The picture's size must equal the crop's 7680 x 2240, or the recorded coverage would not be
  // used.
  cropped.Metadata.Crop = importer::TPanoCrop{7680, 3840, 0, 640, 7680, 2240};
  const importer::TImportPlan fromCrop = importer::PlanImport({}, cropped);
  EXPECT_DOUBLE_EQ(fromCrop.Coverage.Top, 60);
  EXPECT_DOUBLE_EQ(fromCrop.Coverage.Bottom, -45);
  EXPECT_EQ(fromCrop.Notes.front(), "Teilpanorama laut Bilddaten von 60° bis -45°.");

  // The recorded pose levels unless the user gives his own angles or turns it off.
  TCameraImageInfo posed = Info(7680, 3840);
  posed.Metadata.Pitch = 2.5;
  posed.Metadata.Roll = -1;
  const importer::TImportPlan fromImage = importer::PlanImport({}, posed);
  EXPECT_EQ(fromImage.Pitch, 2.5);
  EXPECT_EQ(fromImage.Roll, -1);
  EXPECT_EQ(fromImage.Notes.back(), "Ausgerichtet nach der Lage im Bild: Neigung 2,5°, Rollwinkel -1°.");
  TImportSettings ownRoll;
  // Only the roll is given, so the pitch of 2.5 must still come from the picture.
  ownRoll.Roll = 4;
  const importer::TImportPlan mixed = importer::PlanImport(ownRoll, posed);
  EXPECT_EQ(mixed.Pitch, 2.5);
  EXPECT_EQ(mixed.Roll, 4);
  TImportSettings ignore;
  ignore.UseImagePose = false;
  const importer::TImportPlan unlevelled = importer::PlanImport(ignore, posed);
  EXPECT_EQ(unlevelled.Pitch, 0);
  // Without pitch and roll the rotation may only turn about the vertical, so the zenith stays
  // where it is.
  EXPECT_TRUE(unlevelled.PanoToCamera.KeepsZenith());
  EXPECT_EQ(importer::PlanImport({}, Info(7680, 3840)).Notes.back(),
            "Das Bild enthält keine Lageangaben; es wird nicht ausgerichtet.");

  TImportSettings levelledAndTurned;
  levelledAndTurned.Pitch = 10;
  levelledAndTurned.Roll = 5;
  levelledAndTurned.AzimuthZero = 90;
  // The whole list is compared, so a coverage note or a missing-pose note beside these two would
  // fail as well.
  EXPECT_EQ(importer::PlanImport(levelledAndTurned, Info(7680, 3840)).Notes,
            (std::vector<std::string>{"Ausgerichtet nach den angegebenen Winkeln: Neigung 10°, Rollwinkel 5°.",
                                      "Azimut 0 liegt 90° rechts der Bildmitte."}));
}

TEST(InspectCameraImage, RefusesFilesThatAreNoImages) {
  QTemporaryDir dir;
  const std::string text = dir.filePath(QStringLiteral("notes.jpg")).toStdString();
  QFile file(QString::fromStdString(text));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("this is not a photograph\n");
  file.close();
  // The text file carries a .jpg name, so its content has to decide. The folder does exist, which
  // is why it needs a refusal of its own after the one for missing files.
  const struct {
    std::string Path;
    const char* Message;
  } cases[] = {
      {dir.filePath(QStringLiteral("missing.jpg")).toStdString(), "wurde nicht gefunden"},
      {dir.path().toStdString(), "ist ein Ordner, kein Kamerabild"},
      {text, "ist kein Bild, das Panolot lesen kann"},
  };
  for (const auto& c : cases) {
    try {
      importer::InspectCameraImage(c.Path);
      ADD_FAILURE() << c.Path << " was accepted";
    } catch (const EImportError& error) {
      EXPECT_NE(std::string(error.what()).find(c.Message), std::string::npos) << error.what();
    }
  }
}

// Cancelling leaves no file behind, and an earlier panorama of that name as it was; a folder that does not
// exist is named as the reason.
TEST(ImportCameraImage, CancelledOrUnwritableLeavesNothingBehind) {
  QTemporaryDir dir;
  const std::string input = dir.filePath(QStringLiteral("camera.png")).toStdString();
  WriteCameraImage(input, MakeSphere(512, 256, {90, -90}, TRotation{}, [](const TVector3& d) {
                     return TColour{100 + 100 * d.X, 50, 50};
                   }),
                   "png");
  const QString output = dir.filePath(QStringLiteral("pano.bmp"));
  // Stands for a panorama from a former import; its bytes show afterwards whether a cancelled run
  // touched it.
  QFile earlier(output);
  ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
  earlier.write("earlier panorama");
  earlier.close();

  TImportSettings settings;
  settings.InputPath = input;
  settings.OutputPath = output.toStdString();
  for (const TImportStage stopAt : {TImportStage::Reading, TImportStage::Resampling}) {
    int calls = 0;
    const auto result = importer::ImportCameraImage(settings, [&](TImportStage stage, double) {
      // The count rises only in the stage to be stopped, since && skips it otherwise, and the
      // second report there cancels. For this PNG the second Reading report comes after decoding
      // and before the output is opened; the second Resampling report comes while rows are being
      // written.
      return !(stage == stopAt && ++calls == 2);
    });
    EXPECT_FALSE(result);
    QFile kept(output);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("earlier panorama"));
    // The two files are the camera picture and the earlier panorama; a third would be a leftover
    // of the cancelled run.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "a temporary file was left";
  }

  // The input is still good, so the import gets past planning and decoding and fails only at the
  // output, whose message must name the folder.
  settings.OutputPath = dir.filePath(QStringLiteral("no/such/folder/pano.bmp")).toStdString();
  try {
    importer::ImportCameraImage(settings, [](TImportStage, double) { return true; });
    ADD_FAILURE() << "wrote into a missing folder";
  } catch (const EImportError& error) {
    EXPECT_NE(std::string(error.what()).find("kann nicht gespeichert werden. Der Ordner existiert nicht."),
              std::string::npos)
        << error.what();
  }
}

}  // namespace
