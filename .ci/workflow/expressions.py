"""The ${{ }} expressions of a GitHub Actions workflow: parsed and evaluated as the Actions
documentation ("Evaluate expressions in workflows and actions") defines them, for the operators,
literals and functions listed below. Anything else stops with a message that names it.

    evaluate(text, contexts)     the value of one expression (the text inside ${{ }})
    interpolate(text, contexts)  text with each ${{ }} replaced by its value as a string
    resolve(value, contexts)     a value that is one ${{ }} as what it evaluates to
    to_string(value)             a value as Actions turns it into a string
"""

import json
import re

FUNCTIONS = {
    "always",
    "cancelled",
    "contains",
    "endsWith",
    "failure",
    "format",
    "fromJSON",
    "join",
    "startsWith",
    "success",
    "toJSON",
}
STATUS_FUNCTIONS = {"always", "cancelled", "failure", "success"}
CONTEXTS = {
    "github",
    "env",
    "vars",
    "job",
    "jobs",
    "steps",
    "runner",
    "secrets",
    "strategy",
    "matrix",
    "needs",
    "inputs",
}


class ExpressionError(Exception):
    """An expression that this evaluator cannot read or does not know."""


TOKEN = re.compile(
    r"\s*(?:(?P<number>-?(?:0x[0-9a-fA-F]+|[0-9]+(?:\.[0-9]+)?(?:[eE][-+]?[0-9]+)?))"
    r"|(?P<string>'(?:[^']|'')*')"
    r"|(?P<operator>&&|\|\||==|!=|<=|>=|[<>!()\[\].,*])"
    r"|(?P<name>[A-Za-z_][A-Za-z0-9_-]*))"
)


def tokens(text):
    position, found = 0, []
    text = text.rstrip()
    while position < len(text):
        match = TOKEN.match(text, position)
        if not match:
            raise ExpressionError(f"cannot read '{text[position:]}' in '{text}'")
        kind = match.lastgroup
        found.append((kind, match.group(kind)))
        position = match.end()
    return found


class Parser:
    """A recursive descent over the grammar, from || down to a property access."""

    def __init__(self, text):
        self.text = text
        self.tokens = tokens(text)
        self.at = 0

    def peek(self, value=None):
        if self.at >= len(self.tokens):
            return None
        token = self.tokens[self.at]
        return token if value is None or token[1] == value else None

    def take(self, value=None):
        token = self.peek(value)
        if token is None:
            wanted = f"'{value}'" if value else "more"
            raise ExpressionError(f"expected {wanted} in '{self.text}'")
        self.at += 1
        return token

    def parse(self):
        tree = self.either()
        if self.peek():
            raise ExpressionError(f"unexpected '{self.peek()[1]}' in '{self.text}'")
        return tree

    def check(self):
        """Parses the expression, and stops on a context that a workflow has not."""
        names = set()

        def walk(tree):
            if tree[0] == "context":
                names.add(tree[1])
            for part in tree[1:]:
                if isinstance(part, tuple):
                    walk(part)
                elif isinstance(part, list):
                    for item in part:
                        walk(item)

        walk(self.parse())
        unknown = names - CONTEXTS
        if unknown:
            raise ExpressionError(f"the context '{sorted(unknown)[0]}' is not known here")

    def either(self):
        tree = self.both()
        while self.peek("||"):
            self.take()
            tree = ("||", tree, self.both())
        return tree

    def both(self):
        tree = self.comparison()
        while self.peek("&&"):
            self.take()
            tree = ("&&", tree, self.comparison())
        return tree

    def comparison(self):
        tree = self.unary()
        while self.peek() and self.peek()[1] in ("==", "!=", "<", "<=", ">", ">="):
            operator = self.take()[1]
            tree = (operator, tree, self.unary())
        return tree

    def unary(self):
        if self.peek("!"):
            self.take()
            return ("!", self.unary())
        return self.access()

    def access(self):
        tree = self.primary()
        while True:
            if self.peek("."):
                self.take()
                kind, name = self.take()
                if name == "*":
                    tree = ("filter", tree)
                elif kind == "name":
                    tree = ("index", tree, ("literal", name))
                else:
                    raise ExpressionError(f"'.{name}' is no property in '{self.text}'")
            elif self.peek("["):
                self.take()
                if self.peek("*"):
                    self.take()
                    tree = ("filter", tree)
                else:
                    tree = ("index", tree, self.either())
                self.take("]")
            else:
                return tree

    def primary(self):
        kind, value = self.take()
        if kind == "number":
            number = int(value, 16) if value.lower().startswith("0x") else float(value)
            return ("literal", int(number) if float(number).is_integer() else number)
        if kind == "string":
            return ("literal", value[1:-1].replace("''", "'"))
        if value == "(":
            tree = self.either()
            self.take(")")
            return tree
        if kind != "name":
            raise ExpressionError(f"unexpected '{value}' in '{self.text}'")
        if value in ("true", "false"):
            return ("literal", value == "true")
        if value == "null":
            return ("literal", None)
        if self.peek("("):
            if value not in FUNCTIONS:
                raise ExpressionError(f"the function {value}() is not known here")
            self.take()
            arguments = []
            while not self.peek(")"):
                arguments.append(self.either())
                if not self.peek(")"):
                    self.take(",")
            self.take(")")
            return ("call", value, arguments)
        return ("context", value)


def to_string(value):
    if value is None:
        return ""
    if value is True:
        return "true"
    if value is False:
        return "false"
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    if isinstance(value, (dict, list)):
        return json.dumps(value, indent=2)
    return str(value)


def truthy(value):
    return value not in (None, False, 0, "", 0.0) and not (
        isinstance(value, float) and value != value
    )


def number(value):
    if value is None or value is False:
        return 0
    if value is True:
        return 1
    if isinstance(value, (int, float)):
        return value
    if isinstance(value, str):
        try:
            text = value.strip()
            return 0 if text == "" else float(int(text, 16) if text.startswith("0x") else text)
        except ValueError:
            return float("nan")
    return float("nan")


def compare(operator, left, right):
    # Strings are compared ignoring case; values of other types are compared as numbers.
    if isinstance(left, str) and isinstance(right, str):
        left, right = left.lower(), right.lower()
    elif type(left) is not type(right) or isinstance(left, (bool, type(None))):
        if isinstance(left, (dict, list)) or isinstance(right, (dict, list)):
            return operator == "!=" if left is not right else operator == "=="
        left, right = number(left), number(right)
    results = {
        "==": left == right,
        "!=": left != right,
        "<": left < right,
        "<=": left <= right,
        ">": left > right,
        ">=": left >= right,
    }
    return results[operator]


def call(name, arguments, contexts):
    if name in STATUS_FUNCTIONS:
        if arguments:
            raise ExpressionError(f"{name}() takes no arguments")
        status = contexts.get("__status__", "success")
        return {
            "always": True,
            "cancelled": False,
            "failure": status == "failure",
            "success": status == "success",
        }[name]
    if name == "fromJSON":
        try:
            return json.loads(to_string(arguments[0]))
        except (ValueError, IndexError) as error:
            raise ExpressionError(f"fromJSON: {error}") from error
    if name == "toJSON":
        return json.dumps(arguments[0], indent=2)
    if name in ("startsWith", "endsWith"):
        text, part = (to_string(argument).lower() for argument in arguments)
        return text.startswith(part) if name == "startsWith" else text.endswith(part)
    if name == "contains":
        where, what = arguments
        if isinstance(where, list):
            return any(compare("==", item, what) for item in where)
        return to_string(what).lower() in to_string(where).lower()
    if name == "format":
        text = to_string(arguments[0])
        values = [to_string(value) for value in arguments[1:]]
        text = re.sub(r"\{(\d+)\}", lambda match: values[int(match.group(1))], text)
        return text.replace("{{", "{").replace("}}", "}")
    if name == "join":
        items, separator = arguments[0], to_string(arguments[1]) if len(arguments) > 1 else ","
        return (
            separator.join(to_string(item) for item in items)
            if isinstance(items, list)
            else to_string(items)
        )
    raise ExpressionError(f"the function {name}() is not known here")


def value_of(tree, contexts):
    kind = tree[0]
    if kind == "literal":
        return tree[1]
    if kind == "context":
        if tree[1] not in contexts:
            raise ExpressionError(f"the context '{tree[1]}' is not known here")
        return contexts[tree[1]]
    if kind == "index":
        base, key = value_of(tree[1], contexts), value_of(tree[2], contexts)
        if isinstance(base, dict):
            lowered = {str(name).lower(): item for name, item in base.items()}
            return lowered.get(to_string(key).lower())
        if isinstance(base, list) and isinstance(key, (int, float)) and 0 <= key < len(base):
            return base[int(key)]
        return None
    if kind == "filter":
        base = value_of(tree[1], contexts)
        return (
            list(base.values())
            if isinstance(base, dict)
            else base
            if isinstance(base, list)
            else []
        )
    if kind == "!":
        return not truthy(value_of(tree[1], contexts))
    if kind == "&&":
        left = value_of(tree[1], contexts)
        return value_of(tree[2], contexts) if truthy(left) else left
    if kind == "||":
        left = value_of(tree[1], contexts)
        return left if truthy(left) else value_of(tree[2], contexts)
    if kind == "call":
        return call(tree[1], [value_of(argument, contexts) for argument in tree[2]], contexts)
    return compare(kind, value_of(tree[1], contexts), value_of(tree[2], contexts))


def strip_markers(text):
    text = text.strip()
    if text.startswith("${{") and text.endswith("}}"):
        return text[3:-2]
    return text


def evaluate(text, contexts):
    return value_of(Parser(strip_markers(text)).parse(), contexts)


def uses_status(text):
    """Whether a condition names a status function, without which success() is implied."""
    return any(
        kind == "name" and value in STATUS_FUNCTIONS for kind, value in tokens(strip_markers(text))
    )


MARKER = re.compile(r"\$\{\{(.*?)\}\}", re.S)


def interpolate(text, contexts):
    """The text with each expression in it replaced by its value, as a string."""
    return MARKER.sub(lambda match: to_string(evaluate(match.group(1), contexts)), str(text))


def resolve(value, contexts):
    """A value of the workflow that is one expression as what it evaluates to (a list from
    fromJSON, say); any other text interpolated; anything else as it stands."""
    if not isinstance(value, str):
        return value
    whole = MARKER.fullmatch(value.strip())
    if whole:
        return evaluate(whole.group(1), contexts)
    return interpolate(value, contexts)
