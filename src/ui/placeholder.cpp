// PLACEHOLDER until the main window lands.
namespace quorvel {
void UiPlaceholder() {}
}  // namespace quorvel
