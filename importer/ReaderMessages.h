#pragma once

#include <string>
#include <vector>

// What the image libraries say while a camera image is read: Qt's image readers report through Qt's message
// log, libtiff through its own handlers, and both would otherwise print English lines into the importer's
// German output. While a TReaderMessages lives, everything they say on its thread is kept here instead; other
// threads' messages go where they went before.

namespace importer {

class TReaderMessages {
public:
  TReaderMessages();
  ~TReaderMessages();
  TReaderMessages(const TReaderMessages&) = delete;
  TReaderMessages& operator=(const TReaderMessages&) = delete;

  // True when a message said that the image data is damaged or incomplete: any error or warning of a reader,
  // except libpng's and libtiff's notes about metadata a reader may ignore (an ancillary PNG chunk, an unknown
  // TIFF tag).
  bool Damaged() const { return damaged_; }
  // Everything said, in order, as the libraries worded it.
  const std::vector<std::string>& Texts() const { return texts_; }

  // Called by the message handlers; a message counts as damage when serious.
  void Add(const std::string& text, bool serious);

private:
  TReaderMessages* outer_;
  bool damaged_ = false;
  std::vector<std::string> texts_;
};

}  // namespace importer
