// The workspace's window layout: the main window and every saved view window, written into and restored
// from the workspace file's "WorkState_v1_1" section.
#pragma once

#include <memory>

class StrategyTVR;
class ptree_text_document;

namespace nimbrel {

class CNimbrelApp;

// Reads the layout section of an opened workspace; false when the workspace is not valid.
bool read_window_layout(CNimbrelApp& app, StrategyTVR& file);
// Re-creates the windows the layout names (the old windows are closed already).
void apply_window_layout(CNimbrelApp& app, StrategyTVR& file);
// Writes the layout of the open windows into the workspace document.
void write_window_layout(CNimbrelApp& app, ptree_text_document& document);

class document;
// Reload Listing for one open document: records its windows, closes them, opens the file again and
// re-creates the windows where they were. False when the file could not be opened again.
bool reload_document_windows(CNimbrelApp& app, const std::shared_ptr<document>& listing);

} // namespace nimbrel
