// The interface library is filled by the application and its windows.
namespace fennoway_ui {
int Placeholder() { return 0; }
}  // namespace fennoway_ui
