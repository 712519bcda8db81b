#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/View.h"

// Frame accessors, batch adding of subviews, touch margins and nib loading for every
// view.

double x(const ui::View& v);
void setX(ui::View& v, double value);
double left(const ui::View& v);
void setLeft(ui::View& v, double value);
double y(const ui::View& v);
void setY(ui::View& v, double value);
double top(const ui::View& v);
void setTop(ui::View& v, double value);
double width(const ui::View& v);
void setWidth(ui::View& v, double value);
double height(const ui::View& v);
void setHeight(ui::View& v, double value);
ui::Size size(const ui::View& v);
void setSize(ui::View& v, ui::Size value);
// origin x + width; the setter moves the view so its right edge is at the value.
double right(const ui::View& v);
void setRight(ui::View& v, double value);
double bottom(const ui::View& v);
void setBottom(ui::View& v, double value);
double centerX(const ui::View& v);
void setCenterX(ui::View& v, double value);
double centerY(const ui::View& v);
void setCenterY(ui::View& v, double value);
// Sum of `left` over the view and its superviews (0 for no view).
double screenX(const ui::View* v);
double screenY(const ui::View* v);

void addSubviews(ui::View& v, const std::vector<std::shared_ptr<ui::View>>& subviews);

// Touch margins: grow the area that takes touches (stored at single precision).
void setEnlargeEdgeWithTop(ui::View& v, double top, double right, double bottom, double left);
ui::Rect enlargedRect(const ui::View& v);
bool pointInside(const ui::View& v, ui::Point p);

// Nibs: the application's view layouts, registered by name as factories that make
// their top-level objects in order.
using NibFactory = std::function<std::vector<std::shared_ptr<ui::View>>()>;
void registerNib(const std::string& name, NibFactory factory);
bool hasNib(const std::string& name);
std::vector<std::shared_ptr<ui::View>> instantiateNib(const std::string& name);

// Raised when a nib is missing ("NSInternalInconsistencyException") or holds no
// top-level view of the wanted class ("WrongNibFormat").
class NibException : public std::runtime_error {
public:
    NibException(std::string name, const std::string& reason) : std::runtime_error(reason), name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    std::string reason() const { return what(); }

private:
    std::string name_;
};

// Formats the "WrongNibFormat" reason.
std::string wrongNibFormatReason(const std::string& nibName, const std::string& className);

template <class T>
std::string nibName() {
    return ui::classNameOf<T>();
}

template <class T>
std::shared_ptr<T> loadFromNIBNamed(const std::string& name) {
    for (auto& object : instantiateNib(name)) {
        if (auto t = std::dynamic_pointer_cast<T>(object)) return t;
    }
    throw NibException("WrongNibFormat", wrongNibFormatReason(name, ui::classNameOf<T>()));
}

template <class T>
std::shared_ptr<T> loadFromNIB() {
    return loadFromNIBNamed<T>(nibName<T>());
}
