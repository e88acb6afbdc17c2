/*
 * Reads typed fields from a JSON request body and records a 422-style issue through add() for each
 * missing or mistyped one. present() decides whether a field is absent, the typed readers check
 * the JSON type, and number_within() adds a range check. Each reader returns nullopt when the
 * field is absent or refused.
 */
#include "common/fields.hpp"

#include <cstdio>

#include <cmath>

namespace selmora::demo {

const nlohmann::json* FieldReader::present(const std::string& name, bool required) {
    const nlohmann::json* value = raw(name);
    // A null value counts as absent, and a missing required field is reported only when the body
    // is an object.
    if (value == nullptr || value->is_null()) {
        if (required && m_body.is_object())
            add(name, "Field required: " + name + ".", "missing");
        return nullptr;
    }
    return value;
}

std::optional<std::string> FieldReader::text_or(const std::string& name, bool required) {
    const nlohmann::json* value = present(name, required);
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_string()) {
        add(name, name + " must be text.", "string_type");
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::optional<double> FieldReader::number(const std::string& name, bool required) {
    const nlohmann::json* value = present(name, required);
    if (value == nullptr)
        return std::nullopt;
    // A JSON boolean is not accepted as a number here.
    if (!value->is_number()) {
        add(name, name + " must be a number.", "float_type");
        return std::nullopt;
    }
    return value->get<double>();
}

namespace {

// 25000, 0.01, 1e+07: whole numbers without a fraction, others as printf's %g.
std::string shown(double value) {
    // Whole values below 1e15 print without a fraction, e.g. 25000 gives "25000"; other values use
    // %g, e.g. 0.5 gives "0.5".
    if (std::abs(value) < 1e15 && value == std::floor(value))
        return std::to_string(static_cast<long long>(value));
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

std::optional<double> FieldReader::number_within(const std::string& name, double lowest, double highest,
                                                 const std::string& label, bool required) {
    const auto value = number(name, required);
    if (!value)
        return std::nullopt;
    // A value below lowest is tagged greater_than_equal; one above highest, or one that is not
    // finite, is tagged less_than_equal.
    if (!std::isfinite(*value) || *value < lowest || *value > highest) {
        add(name, label + " must be from " + shown(lowest) + " to " + shown(highest) + ".",
            *value < lowest ? "greater_than_equal" : "less_than_equal");
        return std::nullopt;
    }
    return value;
}

std::optional<bool> FieldReader::boolean(const std::string& name, bool required) {
    const nlohmann::json* value = present(name, required);
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_boolean()) {
        add(name, name + " must be true or false.", "bool_type");
        return std::nullopt;
    }
    return value->get<bool>();
}

} // namespace selmora::demo
