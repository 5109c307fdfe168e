/*
 * Evaluates arithmetic texts by recursive descent, computing the value while it parses and
 * building no tree. ParseExpression calls ParseTerm, which calls ParseFactor, which returns to
 * ParseExpression for parentheses; all three advance one shared position in the parser state. The
 * error text in that state doubles as the failure flag: once it is set, each level stops and
 * returns 0. Evaluate, EvaluateQuiet and Rect all go through evaluate, which sets up the state and
 * rejects leftover text.
 */
#include "remaster/scene2d/vek_scene2d_expression.h"

#include <cstdio>
#include <cstring>

#include "platform/nimbra_log.h"
#include "platform/nimbra_number.h"

namespace {

const char* const kCategory = "vek.manifest";

bool failed(const VekScene2dExpressionParser* p) { return p->error[0] != '\0'; }

// Records the first error only.
void fail(VekScene2dExpressionParser* p, const char* message)
{
    if (!failed(p)) Nimbra_CopyString(p->error, sizeof(p->error), message);
}

void skip_blanks(VekScene2dExpressionParser* p)
{
    while (p->text[p->pos] == ' ' || p->text[p->pos] == '\t') ++p->pos;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// The longest decimal literal at `at`: digits, an optional fraction, then an exponent
// when one with digits follows. 0 when no digit was read.
size_t literal_length(const char* at)
{
    size_t n = 0, digits = 0;
    while (is_digit(at[n])) {
        ++n;
        ++digits;
    }
    if (at[n] == '.') {
        ++n;
        while (is_digit(at[n])) {
            ++n;
            ++digits;
        }
    }
    // "5." and ".5" both pass, while a lone "." has no digit and becomes "bad number" in
    // ParseFactor.
    if (digits == 0) return 0;
    if (at[n] == 'e' || at[n] == 'E') {
        // The exponent is taken only once a digit is seen after it. For "1.5e+" the length is 3,
        // and the "e+" left behind is reported as trailing garbage.
        size_t e = n + 1;
        if (at[e] == '+' || at[e] == '-') ++e;
        if (is_digit(at[e])) {
            while (is_digit(at[e])) ++e;
            n = e;
        }
    }
    return n;
}

bool lookup(const VekScene2dExpressionContext* c, const char* name, float* out)
{
    // With a null context the names still resolve, each to 0, instead of failing as unknown.
    static const VekScene2dExpressionContext zero = {};
    if (!c) c = &zero;
    struct Name {
        const char* name;
        float value;
    };
    // Built on each call because it copies the values of this context. Names must match whole and
    // in lower case.
    const Name names[] = {
        {"classic_x", c->classic_x},     {"classic_y", c->classic_y},   {"classic_w", c->classic_w},
        {"classic_h", c->classic_h},     {"sprite_w", c->sprite_w},     {"sprite_h", c->sprite_h},
        {"entry_index", c->entry_index}, {"viewport_w", c->viewport_w}, {"viewport_h", c->viewport_h},
        {"region_x", c->region_x},       {"region_y", c->region_y},     {"region_w", c->region_w},
        {"region_h", c->region_h},       {"scale_x", c->scale_x},       {"scale_y", c->scale_y},
    };
    for (const Name& n : names) {
        if (std::strcmp(n.name, name) == 0) {
            *out = n.value;
            return true;
        }
    }
    return false;
}

// Enters one level of nesting; false (with the error) past the limit.
bool enter(VekScene2dExpressionParser* p)
{
    // Counts the parentheses and signs open at this moment, since each one recurses: "--1" reaches
    // depth 2, while "(1)+(2)" does not go beyond 1.
    if (p->depth >= VEK_SCENE2D_EXPRESSION_MAX_DEPTH) {
        fail(p, "expression nested too deeply");
        return false;
    }
    ++p->depth;
    return true;
}

float evaluate(const char* text, const VekScene2dExpressionContext* context, char* error, size_t error_size)
{
    if (error && error_size) error[0] = '\0';
    // Empty text is 0 without an error. Text of blanks alone gets past this test and fails in
    // ParseFactor as an unexpected end.
    if (!text || !text[0]) return 0.0f;
    VekScene2dExpressionParser p;
    std::memset(&p, 0, sizeof(p));
    p.text = text;
    p.context = context;
    float value = VekScene2dExpression_ParseExpression(&p);
    if (!failed(&p)) {
        skip_blanks(&p);
        // Catches text that parses and then goes on, such as "2 3", where parsing stops before the
        // 3.
        if (p.text[p.pos] != '\0') fail(&p, "trailing garbage");
    }
    if (failed(&p)) {
        if (error && error_size) Nimbra_CopyString(error, error_size, p.error);
        return 0.0f;
    }
    return value;
}

} // namespace

float VekScene2dExpression_ParseExpression(VekScene2dExpressionParser* p)
{
    float value = VekScene2dExpression_ParseTerm(p);
    // The loop makes equal operators group from the left: 10-4-3 gives 6, then 3.
    while (!failed(p)) {
        skip_blanks(p);
        const char op = p->text[p->pos];
        if (op != '+' && op != '-') break;
        ++p->pos;
        const float rhs = VekScene2dExpression_ParseTerm(p);
        value = op == '+' ? value + rhs : value - rhs;
    }
    return failed(p) ? 0.0f : value;
}

float VekScene2dExpression_ParseTerm(VekScene2dExpressionParser* p)
{
    float value = VekScene2dExpression_ParseFactor(p);
    while (!failed(p)) {
        skip_blanks(p);
        const char op = p->text[p->pos];
        if (op != '*' && op != '/') break;
        ++p->pos;
        const float rhs = VekScene2dExpression_ParseFactor(p);
        // A failed factor also returns 0, so leave before that 0 is tested as a divisor.
        if (failed(p)) break;
        if (op == '*') {
            value *= rhs;
        } else if (rhs == 0.0f) {
            fail(p, "divide by zero");
        } else {
            value /= rhs;
        }
    }
    return failed(p) ? 0.0f : value;
}

float VekScene2dExpression_ParseFactor(VekScene2dExpressionParser* p)
{
    if (failed(p)) return 0.0f;
    skip_blanks(p);
    const char c = p->text[p->pos];
    if (c == '\0') {
        fail(p, "unexpected end of expression");
        return 0.0f;
    }
    if (c == '(' || c == '+' || c == '-') {
        if (!enter(p)) return 0.0f;
        ++p->pos;
        float value;
        if (c == '(') {
            value = VekScene2dExpression_ParseExpression(p);
            skip_blanks(p);
            if (!failed(p)) {
                if (p->text[p->pos] == ')')
                    ++p->pos;
                else
                    fail(p, "missing ')'");
            }
        } else {
            // A sign applies to one factor, so it binds tighter than "*" and may follow an
            // operator: "2*-3" is -6.
            value = VekScene2dExpression_ParseFactor(p);
            if (c == '-') value = -value;
        }
        // Given back on success and failure alike, pairing with the increment in enter.
        --p->depth;
        return failed(p) ? 0.0f : value;
    }
    if (is_digit(c) || c == '.') {
        const char* at = p->text + p->pos;
        const size_t n = literal_length(at);
        double value = 0.0;
        if (n == 0 || !Nimbra_ParseAsciiDouble(at, n, &value)) {
            fail(p, "bad number");
            return 0.0f;
        }
        p->pos += n;
        return (float)value;
    }
    if (is_letter(c)) {
        const size_t start = p->pos;
        while (is_letter(p->text[p->pos]) || is_digit(p->text[p->pos])) ++p->pos;
        char name[64];
        size_t n = p->pos - start;
        // A name cut to 63 characters is still longer than each known name, so it fails the lookup
        // as it should. The message then takes 82 characters and fits its 96-byte buffer.
        if (n > sizeof(name) - 1) n = sizeof(name) - 1;
        std::memcpy(name, p->text + start, n);
        name[n] = '\0';
        float value = 0.0f;
        if (!lookup(p->context, name, &value)) {
            char message[VEK_SCENE2D_EXPRESSION_ERROR_MAX];
            std::snprintf(message, sizeof(message), "unknown variable '%s'", name);
            fail(p, message);
            return 0.0f;
        }
        return value;
    }
    fail(p, "unexpected token");
    return 0.0f;
}

float VekScene2dExpression_EvaluateQuiet(const char* text, const VekScene2dExpressionContext* context, char* error,
                                         size_t error_size)
{
    return evaluate(text, context, error, error_size);
}

float VekScene2dExpression_Evaluate(const char* text, const VekScene2dExpressionContext* context)
{
    char error[VEK_SCENE2D_EXPRESSION_ERROR_MAX];
    const float value = evaluate(text, context, error, sizeof(error));
    // A null text returns early with an empty error, so text is not null when this prints it.
    if (error[0]) Nimbra_LogWarn(kCategory, "expr '%s': %s", text, error);
    return value;
}

bool VekScene2dExpression_Rect(const char* x_text, const char* y_text, const char* w_text, const char* h_text,
                               const VekScene2dExpressionContext* context, float* x, float* y, float* w, float* h)
{
    const char* texts[4] = {x_text, y_text, w_text, h_text};
    float* outs[4] = {x, y, w, h};
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        if (!texts[i] || !texts[i][0]) continue;
        const float value = VekScene2dExpression_Evaluate(texts[i], context);
        // A text that fails to evaluate stores 0 here and still counts as replaced; only a null or
        // empty text leaves the old value.
        if (outs[i]) *outs[i] = value;
        any = true;
    }
    return any;
}
