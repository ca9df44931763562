/*
 * Turns an equirectangular camera picture into the panorama bitmap in stages that each rest on the
 * one before. The inspection reads size, format and metadata without decoding pixels; the plan
 * checks them against the settings and settles coverage and rotation, so an unsuitable picture is
 * refused before its pixels take memory. JPEGs that decode to RGB are read in strips while the
 * resampling already works on the published rows; everything else is decoded whole first. Refusals
 * are EImportError with German text, cancelling returns an empty result, and the output is
 * committed only after the resampling has run to its end.
 */
#include "importer/CameraImport.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <memory>
#include <charconv>

#include "importer/ImportError.h"
#include "importer/JpegDecoder.h"
#include "importer/PanoBmpFile.h"
#include "importer/PngDecoder.h"
#include "importer/ReaderMessages.h"

namespace importer {

namespace {

std::string SizeText(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// The formats Qt's readers take here, named for the user: TIFF and WebP come with the image-format plugins.
std::string ReadableFormats() {
  const QList<QByteArray> formats = QImageReader::supportedImageFormats();
  std::string text = "JPEG, PNG";
  if (formats.contains("tiff")) text += ", TIFF";
  if (formats.contains("webp")) text += ", WebP";
  // The text starts with two names, so a separator is found whatever plug-ins there are; the last
  // one becomes "oder": "JPEG, PNG, TIFF" turns into "JPEG, PNG oder TIFF".
  const auto last = text.rfind(", ");
  return text.substr(0, last) + " oder " + text.substr(last + 2);
}

std::string OpenFailureReason(QFileDevice::FileError error) {
  return error == QFileDevice::PermissionsError ? "Dateizugriff verweigert." : "Die Datei lässt sich nicht öffnen.";
}

// Bytes per pixel of what the reader will hand back.
int DecodedBytesPerPixel(QImage::Format format) {
  // The reader cannot always name the format before decoding; a 32-bit pixel is then assumed.
  // Narrower formats count as 4 bytes too, a 64-bit one as 8.
  if (format == QImage::Format_Invalid) return 4;
  return std::max(4, QImage::toPixelFormat(format).bitsPerPixel() / 8);
}

std::string NoFullSphereText(const TCameraImageInfo& info) {
  return "Das Kamerabild ist kein vollständiges 360°-Panorama: " + SizeText(info.Width, info.Height) +
         " Pixel. Panolot braucht ein equirektangulares Bild der ganzen Kugel, 360° breit und 180° hoch, also "
         "doppelt so breit wie hoch (zum Beispiel 7680 x 3840 Pixel). Zeigt das Bild nur einen Teil der Höhe, "
         "den oberen und unteren Rand in Grad angeben.";
}

// The stated coverage, checked against the image: equirectangular pixels are as tall as they are wide.
TVerticalCoverage CheckedCoverage(const TVerticalCoverage& coverage, const TCameraImageInfo& info) {
  // The finite test is needed because a NaN makes each of the comparisons after it false and would
  // slip through them.
  if (!std::isfinite(coverage.Top) || !std::isfinite(coverage.Bottom) || coverage.Top > 90 ||
      coverage.Bottom < -90 || coverage.Top <= coverage.Bottom) {
    throw EImportError(
        "Der Höhenbereich ist ungültig: Der obere Rand muss über dem unteren liegen, beide zwischen +90° und -90°.");
  }
  const double span = coverage.Top - coverage.Bottom;
  // With 360° across the width, a degree takes Width / 360 rows. For 7680 columns and 60° to -45°
  // the span is 105° and 2240 rows are expected; the tolerance at that height is 11.2 rows.
  const double expectedHeight = info.Width * span / 360;
  if (std::abs(info.Height - expectedHeight) > std::max(2.0, 0.005 * info.Height)) {
    throw EImportError("Das Kamerabild passt nicht zum angegebenen Höhenbereich: " + SizeText(info.Width, info.Height) +
                       " Pixel zeigen bei 360° Breite " + AngleText(std::round(info.Height * 3600.0 / info.Width) / 10) +
                       "° Höhe, angegeben sind " + AngleText(span) + "° (von " + AngleText(coverage.Top) + "° bis " +
                       AngleText(coverage.Bottom) + "°).");
  }
  return coverage;
}

// A crop recorded by the stitcher that leaves the full width and shows this image: a partial panorama whose
// coverage the file itself states.
std::optional<TVerticalCoverage> CoverageOfCrop(const TCameraImageInfo& info) {
  if (!info.Metadata.Crop) return std::nullopt;
  const TPanoCrop& crop = *info.Metadata.Crop;
  // The crop must keep the full width, lose some height, match the picture's present size and come
  // from a 2:1 sphere. A picture scaled after stitching fails this, since the recorded rows are no
  // longer its own.
  if (crop.Width != crop.FullWidth || crop.Height >= crop.FullHeight || crop.Width != info.Width ||
      crop.Height != info.Height || std::abs(crop.FullWidth - 2 * crop.FullHeight) > kAspectTolerancePixels) {
    return std::nullopt;
  }
  // Rows count down from the zenith. With a full height of 3840 a row is 0.046875°, so a crop from
  // row 640 with 2240 rows reaches from 90 - 30 = 60° to 90 - 135 = -45°.
  const double perPixel = 180.0 / crop.FullHeight;
  return TVerticalCoverage{90 - crop.Top * perPixel, 90 - (crop.Top + crop.Height) * perPixel};
}

// Camera rows the JPEG decoder hands on at a time.
constexpr std::int32_t kDecodeRowsAtOnce = 32;

// The JPEG decoder for a JPEG whose colours libjpeg gives as RGB; none for other formats.
std::unique_ptr<TJpegDecoder> OpenJpeg(const std::string& path, const TCameraImageInfo& info) {
  if (info.Format != "jpeg") return nullptr;
  auto decoder = std::make_unique<TJpegDecoder>(path);
  // The callers size the pixel buffer from info, so the decoder, which reads the file anew, must
  // agree with it before it writes rows there.
  if (decoder->Width() != info.Width || decoder->Height() != info.Height) throw EImportError(DamagedImageText(path));
  // Null is no error: the callers then fall back to DecodeWhole, which reads such colours through
  // Qt.
  if (!decoder->GivesRgb()) return nullptr;
  return decoder;
}

// An uninitialised picture of the camera image's size, for the decoder to fill.
QImage NewCameraPicture(const std::string& path, const TCameraImageInfo& info) {
  QImage image(info.Width, info.Height, QImage::Format_RGB32);
  if (image.isNull()) throw EImportError(NoMemoryText(path));
  return image;
}

// Reads the whole camera image with libpng or Qt's reader, with the decoder's allocation limit set to what this
// image needs, into 32-bit pixels. Anything the reader says about damaged data refuses the image.
QImage DecodeWhole(const std::string& path, const TCameraImageInfo& info) {
  // Qt's PNG reader leaves libpng's errors to libpng, which prints them.
  if (info.Format == "png") return DecodePng(path, info.Width, info.Height);
  // Set up before the reader, so that what Qt reports during the reading is known to Damaged()
  // below.
  const TReaderMessages messages;
  QImageReader reader(QString::fromStdString(path));
  // A panorama's columns are its azimuths: an orientation tag must not turn it.
  reader.setAutoTransform(false);
  const std::int64_t bytes =
      std::int64_t{info.Width} * info.Height * DecodedBytesPerPixel(reader.imageFormat());
  // Rounded up to whole MiB, the limit's unit: 7680 x 3840 pixels of 4 bytes are 112.5 MiB and
  // give 113. Rounding down would refuse the picture.
  const std::int64_t mebibytes = (bytes + (std::int64_t{1} << 20) - 1) >> 20;
  // The limit is static in QImageReader and stays in force for later readers in the process. It
  // must not be 0, which would switch the check off.
  reader.setAllocationLimit(static_cast<int>(std::max<std::int64_t>(1, mebibytes)));
  QImage image;
  // A reader can return a picture although it complained on the way, so the collected messages
  // count as a failure too. The size must be the one the plan was made for.
  if (!reader.read(&image) || messages.Damaged() || image.isNull() || image.width() != info.Width ||
      image.height() != info.Height) {
    throw EImportError(DamagedImageText(path));
  }
  // These three layouts keep red, green and blue at the same places of a 32-bit pixel, so their
  // rows can be read alike; others are converted.
  switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
      break;
    default:
      image.convertTo(QImage::Format_RGB32);
      if (image.isNull()) throw EImportError(NoMemoryText(path));
  }
  return image;
}

std::string Lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
  return text;
}

}  // namespace

std::string AngleText(double degrees) {
  // Not printf: under the user's locale it would already write a comma, which the trimming below misses.
  char buffer[400];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, degrees, std::chars_format::fixed, 4);
  if (error != std::errc()) return "?";
  // For a finite angle the four decimals bring a point, so the loop stops there at the latest:
  // "10.0000" shrinks to "10." and keeps its zero.
  std::string text(buffer, end);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  // A small negative angle such as -0.00001 rounds to "-0.0000" and would be shown as "-0".
  if (text == "-0") text = "0";
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

TCameraImageInfo InspectCameraImage(const std::string& path) {
  const QString fileName = QString::fromStdString(path);
  const QFileInfo fileInfo(fileName);
  if (!fileInfo.exists()) throw EImportError("Das Kamerabild " + Quoted(path) + " wurde nicht gefunden.");
  if (fileInfo.isDir()) throw EImportError(Quoted(path) + " ist ein Ordner, kein Kamerabild.");
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    throw EImportError("Das Kamerabild " + Quoted(path) + " kann nicht geöffnet werden. " +
                       OpenFailureReason(file.error()));
  }
  TCameraImageInfo info;
  {
    const TReaderMessages messages;
    QImageReader reader(&file);
    const bool readable = reader.canRead();
    QSize size;
    // Telling the format reads a few bytes; the size is in the header, which the PNG decoder reads itself.
    if (readable && reader.format() == "png") {
      size = PngSize(path);
    } else if (readable) {
      size = reader.size();
    }
    // Asked before readable, so a file whose header made the reader complain is called damaged
    // rather than no image.
    if (messages.Damaged()) throw EImportError(DamagedImageText(path));
    if (!readable) {
      throw EImportError(Quoted(path) + " ist kein Bild, das Panolot lesen kann. Gebraucht wird ein "
                         "equirektangulares 360°-Foto als " + ReadableFormats() + ".");
    }
    if (!size.isValid() || size.isEmpty()) {
      throw EImportError("Das Kamerabild " + Quoted(path) + " ist beschädigt: Seine Größe lässt sich nicht lesen.");
    }
    info.Width = size.width();
    info.Height = size.height();
    info.Format = reader.format().toStdString();
  }
  file.close();
  info.Metadata = ReadCameraMetadata(path);
  return info;
}

TImportPlan PlanImport(const TImportSettings& settings, const TCameraImageInfo& info) {
  if (info.Width > kMaxCameraWidth || info.Height > kMaxCameraHeight) {
    throw EImportError("Das Kamerabild ist mit " + SizeText(info.Width, info.Height) +
                       " Pixeln zu groß. Panolot liest Kamerabilder bis " + SizeText(kMaxCameraWidth, kMaxCameraHeight) +
                       " Pixel.");
  }
  if (info.Width < kMinSourceWidth || info.Height < kMinSourceHeight) {
    throw EImportError("Das Kamerabild ist mit " + SizeText(info.Width, info.Height) +
                       " Pixeln zu klein für ein Panorama. Gebraucht werden mindestens " +
                       SizeText(kMinSourceWidth, kMinSourceHeight) + " Pixel.");
  }
  const std::string& projection = info.Metadata.Projection;
  if (!projection.empty() && Lowercase(projection) != "equirectangular") {
    throw EImportError("Das Kamerabild ist laut seinen Bilddaten nicht equirektangular (Projektion " +
                       Quoted(projection) + "). Panolot braucht ein equirektangulares 360°-Panorama.");
  }

  TImportPlan plan;
  // The user's coverage goes before the file's crop, and only without both must the picture be
  // 2:1. A full sphere then keeps the plan's default coverage.
  if (settings.Coverage) {
    plan.Coverage = CheckedCoverage(*settings.Coverage, info);
    if (plan.Coverage.Top < 90 || plan.Coverage.Bottom > -90) {
      plan.Notes.push_back("Teilpanorama von " + AngleText(plan.Coverage.Top) + "° bis " +
                           AngleText(plan.Coverage.Bottom) + "°.");
    }
  } else if (const auto cropped = CoverageOfCrop(info)) {
    plan.Coverage = *cropped;
    plan.Notes.push_back("Teilpanorama laut Bilddaten von " + AngleText(plan.Coverage.Top) + "° bis " +
                         AngleText(plan.Coverage.Bottom) + "°.");
  } else if (std::abs(std::int64_t{info.Width} - 2 * std::int64_t{info.Height}) > kAspectTolerancePixels) {
    throw EImportError(NoFullSphereText(info));
  }

  const TCameraMetadata& metadata = info.Metadata;
  // Negated so that NaN, for which the comparison is false, is refused as well.
  if (settings.Pitch && !(std::abs(*settings.Pitch) <= 90))
    throw EImportError("Die Neigung muss zwischen -90° und +90° liegen.");
  if (settings.Roll && !(std::abs(*settings.Roll) <= 180))
    throw EImportError("Der Rollwinkel muss zwischen -180° und +180° liegen.");
  if (!std::isfinite(settings.AzimuthZero)) throw EImportError("Die Richtung für Azimut 0 ist keine gültige Zahl.");

  const std::optional<double> imagePitch = settings.UseImagePose ? metadata.Pitch : std::nullopt;
  const std::optional<double> imageRoll = settings.UseImagePose ? metadata.Roll : std::nullopt;
  plan.Pitch = settings.Pitch.value_or(imagePitch.value_or(0));
  plan.Roll = settings.Roll.value_or(imageRoll.value_or(0));
  const bool fromUser = settings.Pitch || settings.Roll;
  // Pitch and roll are settled one by one, so both sources can take part: with a user's roll of 4
  // and a recorded pose of 2.5 and -1, the plan has pitch 2.5 and roll 4.
  const bool fromImage = (!settings.Pitch && imagePitch) || (!settings.Roll && imageRoll);
  const std::string angles = "Neigung " + AngleText(plan.Pitch) + "°, Rollwinkel " + AngleText(plan.Roll) + "°.";
  if (fromUser && fromImage) {
    plan.Notes.push_back("Ausgerichtet nach angegebenen Winkeln und der Lage im Bild: " + angles);
  } else if (fromUser) {
    plan.Notes.push_back("Ausgerichtet nach den angegebenen Winkeln: " + angles);
  } else if (fromImage) {
    plan.Notes.push_back("Ausgerichtet nach der Lage im Bild: " + angles);
  } else if (settings.UseImagePose) {
    plan.Notes.push_back("Das Bild enthält keine Lageangaben; es wird nicht ausgerichtet.");
  }

  if (settings.UseImageHeading) {
    if (!metadata.Heading) {
      throw EImportError("Das Kamerabild enthält keine Kompassrichtung (PoseHeadingDegrees); Azimut 0 lässt sich "
                         "nicht nach Norden legen.");
    }
    plan.Heading = *metadata.Heading;
    plan.Notes.push_back("Azimut 0 liegt bei der Kompassrichtung " + AngleText(settings.AzimuthZero) +
                         "° (Bildmitte laut Bild bei " + AngleText(plan.Heading) + "°).");
  } else if (settings.AzimuthZero != 0) {
    plan.Notes.push_back("Azimut 0 liegt " + AngleText(settings.AzimuthZero) + "° rechts der Bildmitte.");
  }

  // Read from right to left: a panorama direction is turned by AzimuthZero into the world, then by
  // the transposed matrix, the inverse of a rotation, into the camera. The factors cannot be
  // swapped once the camera is tilted. With heading 100 and zero 30 the picture's middle comes to
  // azimuth 70.
  plan.PanoToCamera = CameraToWorld(plan.Heading, plan.Pitch, plan.Roll).Transposed() *
                      TurnAboutZenith(settings.AzimuthZero);
  return plan;
}

QImage DecodeCameraImage(const std::string& path, const TCameraImageInfo& info) {
  if (const auto jpeg = OpenJpeg(path, info)) {
    QImage image = NewCameraPicture(path, info);
    jpeg->ReadRows(image.bits(), image.bytesPerLine(), info.Height);
    jpeg->Finish();
    return image;
  }
  return DecodeWhole(path, info);
}

std::optional<TImportPlan> ImportCameraImage(const TImportSettings& settings, const TImportProgress& progress) {
  const TCameraImageInfo info = InspectCameraImage(settings.InputPath);
  TImportPlan plan = PlanImport(settings, info);
  if (!progress(TImportStage::Reading, 0)) return std::nullopt;

  // A JPEG is decoded row by row while the panorama is computed from the rows already there; other formats
  // are read whole first.
  std::unique_ptr<TJpegDecoder> jpeg = OpenJpeg(settings.InputPath, info);
  QImage image = jpeg ? NewCameraPicture(settings.InputPath, info) : DecodeWhole(settings.InputPath, info);
  if (!jpeg && !progress(TImportStage::Reading, 1)) return std::nullopt;

  TPanoBmpFile file(QString::fromStdString(settings.OutputPath));
  TDecodedRows decoded(info.Height);
  TResampleJob job;
  // The run reads straight from the picture's memory. image has no second owner, so bits() in the
  // loop below does not detach and writes to this very buffer. Being declared before run, image,
  // file and decoded also outlive it.
  job.Source = {image.constBits(), image.bytesPerLine(), image.width(), image.height()};
  job.Coverage = plan.Coverage;
  job.PanoToCamera = plan.PanoToCamera;
  job.Threads = settings.Threads;
  job.Decoded = jpeg ? &decoded : nullptr;
  TResampleRun run(job, [&](std::int32_t fileRow, const std::uint8_t* rows, std::int32_t count) {
    file.WriteRowsAt(fileRow, rows, count);
    return true;
  });
  if (jpeg) {
    try {
      for (std::int32_t rows = 0; rows < info.Height;) {
        // ReadRows returns the rows read since the start, not those of this call, and is handed
        // the start of the buffer each time. A picture of 3840 rows takes 120 rounds of 32.
        rows = jpeg->ReadRows(image.bits(), image.bytesPerLine(), kDecodeRowsAtOnce);
        // Published only once the rows are in the buffer, as the run may read them from this
        // moment on.
        decoded.Publish(rows);
        if (!progress(TImportStage::Reading, static_cast<double>(rows) / info.Height) || run.Stopped()) {
          run.Stop();
          break;
        }
      }
      if (!run.Stopped()) jpeg->Finish();
    } catch (...) {
      // Without the stop the run could go on waiting for rows that will not come.
      run.Stop();
      throw;
    }
    jpeg.reset();
  }
  const bool complete = run.Wait([&](std::int32_t rowsDone) {
    return progress(TImportStage::Resampling, static_cast<double>(rowsDone) / PanoHeight);
  });
  // Leaving before Commit keeps the output from appearing and an earlier file of that name as it
  // is.
  if (!complete) return std::nullopt;
  file.Commit();
  return plan;
}

}  // namespace importer
