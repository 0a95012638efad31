// GTK 3 calls made directly on the widgets wxWidgets created. The development
// headers of GTK are not needed: the few functions used are declared here with
// the types GTK gives them (every object is a pointer to an opaque struct).
#include "app/gui/NativeStyle.h"

#include <wx/textctrl.h>
#include <wx/window.h>

extern "C" {
void* gtk_css_provider_new(void);
int gtk_css_provider_load_from_data(void* provider, const char* data, long length, void** error);
void* gtk_widget_get_style_context(void* widget);
void gtk_style_context_add_provider(void* context, void* provider, unsigned priority);
void gtk_widget_set_can_focus(void* widget, int canFocus);
int gtk_widget_get_can_focus(void* widget);
void gtk_text_view_set_cursor_visible(void* textView, int visible);
unsigned long gtk_text_view_get_type(void);
int g_type_check_instance_is_a(void* instance, unsigned long type);
void g_object_unref(void* object);
}

namespace gui {
namespace {

constexpr unsigned kApplicationPriority = 600;  // GTK_STYLE_PROVIDER_PRIORITY_APPLICATION

void AddCss(void* widget, const std::string& css) {
  if (!widget) return;
  void* provider = gtk_css_provider_new();
  if (gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr))
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), provider, kApplicationPriority);
  g_object_unref(provider);
}

}  // namespace

void ApplyWidgetCss(wxWindow& w, const std::string& css) { AddCss(w.GetHandle(), css); }

void MakeTextUnfocusable(wxWindow& text) {
  // For a multi-line field the handle is the scrolled window around the text
  // view; the connect widget is the view (or the entry) itself.
  void* inner = text.GetConnectWidget();
  for (void* widget : {static_cast<void*>(text.GetHandle()), inner}) {
    if (widget) gtk_widget_set_can_focus(widget, 0);
  }
  if (inner && g_type_check_instance_is_a(inner, gtk_text_view_get_type())) gtk_text_view_set_cursor_visible(inner, 0);
}

}  // namespace gui
