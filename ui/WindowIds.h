// Every window id of the program, in one place. The main panel's controls
// and the frame's menu commands share one frame, so their ids differ; each
// dialog is a window of its own, and its ids may repeat numbers of the frame.
#pragma once

namespace quillon::ids {

// The main panel (ui/panel) and its controls. The panel's own id also
// carries its four notifications.
inline constexpr int kPanel = 10000;
inline constexpr int kInputList = 10001;
inline constexpr int kAddFilesButton = 10002;
inline constexpr int kRemoveButton = 10003;
inline constexpr int kClearButton = 10004;
inline constexpr int kPreviewCanvas = 10005;
inline constexpr int kEnlargementSlider = 10006;
inline constexpr int kOutputDirText = 10007;
inline constexpr int kFileGauge = 10008;
inline constexpr int kTotalGauge = 10009;
inline constexpr int kProcessButton = 10011;
inline constexpr int kChooseDirButton = 10012;

/// The panel's controls that a batch run disables.
inline constexpr int kRunLockedControls[] = {kAddFilesButton, kRemoveButton,      kClearButton,
                                             kOutputDirText,  kEnlargementSlider, kInputList,
                                             kChooseDirButton};

// The frame's menu commands (ui/shell).
inline constexpr int kAddFilesMenu = 10013;
inline constexpr int kRemoveMenu = 10014;
inline constexpr int kClearAllMenu = 10015;
inline constexpr int kQuitMenu = 10016;
inline constexpr int kHelpMenu = 10017;
inline constexpr int kAboutMenu = 10018;
inline constexpr int kTargetDpiMenu = 10019;
inline constexpr int kPreviewMenu = 10020;
/// The "Output format" submenu and its radio items, in the order of
/// OutputFormat (batch/OutputFormat.h): same as input, PNG, JPEG, TIFF, WebP.
inline constexpr int kOutputFormatMenu = 10021;
inline constexpr int kFormatSameMenu = 10022;
inline constexpr int kFormatPngMenu = 10023;
inline constexpr int kFormatJpegMenu = 10024;
inline constexpr int kFormatTiffMenu = 10025;
inline constexpr int kFormatWebpMenu = 10026;

/// The menu commands that a batch run disables.
inline constexpr int kRunLockedMenus[] = {kPreviewMenu, kAddFilesMenu, kRemoveMenu, kClearAllMenu,
                                          kOutputFormatMenu};

// The target resolution dialog (ui/shell) and its controls.
inline constexpr int kTargetDpiDialog = 10015;
inline constexpr int kDpiSpin = 10016;
inline constexpr int kDpiOk = 10014;
inline constexpr int kDpiCancel = 10003;

// The About box (ui/shell) and its text.
inline constexpr int kAboutDialog = 10017;
inline constexpr int kAboutText = 10020;

} // namespace quillon::ids
