// Anchors the library while an area has no sources of its own.
namespace farhand_core {
int libraryAnchor() { return 0; }
}  // namespace farhand_core
