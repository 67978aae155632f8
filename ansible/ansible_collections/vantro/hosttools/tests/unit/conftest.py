# Unit tests run the modules in-process: arguments set as Ansible passes them, exit_json/fail_json
# turned into exceptions, and the programs' runs answered by a scripted fake of run_command.
import json
import os
import sys

import pytest

# The folder that holds ansible_collections/, so the modules import as Ansible imports them.
sys.path.insert(0, os.path.abspath(os.path.join(os.path.dirname(__file__), *(['..'] * 5))))

from ansible.module_utils import basic  # noqa: E402
from ansible.module_utils.common.text.converters import to_bytes  # noqa: E402


class Exited(Exception):
    def __init__(self, result):
        super(Exited, self).__init__(result)
        self.result = result


class Failed(Exited):
    pass


class Runs(object):
    """A scripted run_command: each answer is (predicate on argv, rc, stdout); every call is kept."""

    def __init__(self):
        self.answers = []
        self.calls = []

    def on(self, words, rc=0, out='', stderr='', always=False):
        """Answer the next run whose argv holds all words (every such run when always)."""
        if isinstance(out, dict):
            out = json.dumps(out)
        self.answers.append((list(words), rc, out, stderr, always))
        return self

    def __call__(self, module, args, **kwargs):
        env = dict(kwargs.get('environ_update') or {})
        self.calls.append(dict(args=list(args), data=kwargs.get('data'), env=env, cwd=kwargs.get('cwd')))
        for i, (words, rc, out, err, always) in enumerate(self.answers):
            if all(w in args for w in words):
                if not always:
                    del self.answers[i]
                return rc, out, err
        raise AssertionError('unexpected run: %r' % (args,))

    def commands(self):
        return [c['args'] for c in self.calls]


@pytest.fixture
def runs(monkeypatch):
    fake = Runs()
    monkeypatch.setattr(basic.AnsibleModule, 'run_command', lambda self, args, **kw: fake(self, args, **kw))
    monkeypatch.setattr(basic.AnsibleModule, 'get_bin_path', lambda self, name, *a, **kw: '/usr/sbin/' + name)
    return fake


@pytest.fixture
def run_module(monkeypatch):
    """run_module(module, args, check=False, diff=False) -> (failed, result)."""
    def exit_json(self, **result):
        raise Exited(result)

    def fail_json(self, **result):
        raise Failed(result)

    monkeypatch.setattr(basic.AnsibleModule, 'exit_json', exit_json)
    monkeypatch.setattr(basic.AnsibleModule, 'fail_json', fail_json)

    def run(module, args, check=False, diff=False):
        args = dict(args, _ansible_check_mode=check, _ansible_diff=diff)
        monkeypatch.setattr(basic, '_ANSIBLE_ARGS', to_bytes(json.dumps({'ANSIBLE_MODULE_ARGS': args})))
        try:
            module.main()
        except Failed as e:
            return True, e.result
        except Exited as e:
            return False, e.result
        raise AssertionError('the module neither exited nor failed')
    return run
