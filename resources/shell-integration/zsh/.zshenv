# Corvath shell integration for zsh: the terminal points ZDOTDIR here so that zsh reads this file
# first. It gives ZDOTDIR back (the user's own value, kept in CORVATH_ZSH_ZDOTDIR, or none), reads
# the user's .zshenv as zsh would have, and, in an interactive shell, loads the integration. zsh
# then reads the user's .zprofile, .zshrc and .zlogin from the restored ZDOTDIR or HOME.
() {
  builtin local here=${${(%):-%x}:A:h}
  if [[ -n ${CORVATH_ZSH_ZDOTDIR+x} ]]; then
    builtin export ZDOTDIR=$CORVATH_ZSH_ZDOTDIR
    builtin unset CORVATH_ZSH_ZDOTDIR
  else
    builtin unset ZDOTDIR
  fi
  builtin local user_env=${ZDOTDIR:-$HOME}/.zshenv
  [[ -r $user_env ]] && builtin source -- $user_env
  if [[ -o interactive ]]; then
    builtin source -- $here/corvath-integration.zsh
  fi
}
