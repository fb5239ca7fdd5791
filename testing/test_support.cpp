// Anchor of the shared test-helper library.
namespace cvn::testing {
int testSupportAnchor() { return 0; }
}  // namespace cvn::testing
